// The viewer's filter: what an operator types into a column of the filter row, turned into a
// condition the server (or the viewer, over loaded records) applies; the text of the filter
// box; and the pause after the last key before a typed filter applies.
#pragma once

#include "FieldDisplay.h"

#include "dbserver/engine/RowFilter.h"

#include "platform/DateTime.h"

#include <QString>

#include <map>
#include <optional>

namespace vantrel::monitor {

// The condition for a text typed into a column's filter cell, without regard to case: texts
// and memos contain it; numbers equal it; dates fall on that day (a date and time: within that
// minute); times within that minute; logical fields are True or False ("yes", "no", "1", "0").
// A text that does not read as the column's kind looks for it in the value's text, which
// matches nothing for most columns. Nothing for an empty text, and never a condition on a
// masked or binary column.
std::optional<db::FieldCondition> ConditionFor(const BrowseColumn& column, const QString& typed);

// The typed texts of the filter row, by column.
using ColumnTexts = std::map<std::size_t, QString>;

db::RowFilter FilterFor(const std::vector<BrowseColumn>& columns, const ColumnTexts& typed);

// The filter box: `Employee = 1003 and Note contains "late"`; empty without a filter.
QString FilterDescription(const std::vector<BrowseColumn>& columns, const ColumnTexts& typed);

// Whether a column can take a filter at all.
bool Filterable(const BrowseColumn& column);

// The pause of the filter row: a typed text applies once `kPauseMs` have passed since the last
// key. Time comes from the platform clock, so that tests can set it.
class FilterPause {
public:
    static constexpr int kPauseMs = 500;

    void Typed(platform::DateTime now);
    // True once, when the pause after the last key is over.
    bool Due(platform::DateTime now);
    bool pending() const { return pending_; }
    void Cancel() { pending_ = false; }

private:
    bool pending_ = false;
    platform::DateTime lastKey_ = 0;
};

}  // namespace vantrel::monitor
