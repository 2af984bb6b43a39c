// How the table viewer shows a field: the kind of column a field becomes, its text in the grid,
// in the CSV export and for sorting, and the fields it never shows in the clear.
#pragma once

#include "dbserver/engine/EngineTypes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

namespace vantrel::monitor {

enum class ColumnKind {
    Text,
    Number,    // integers, floats and amounts: right-aligned
    Date,
    Time,
    DateTime,
    Check,     // logical fields: a check mark
    Memo,      // the first line in the grid, the whole text in a tooltip
    Picture,   // a thumbnail, and the picture beside the grid for the selected row
    Binary,    // other BLOBs: their size
};

struct BrowseColumn {
    std::size_t field = 0;
    storage::FieldDef definition;
    ColumnKind kind = ColumnKind::Text;
    // A secret: shown, exported and compared only as kMaskedText, never filtered on.
    bool masked = false;
};

inline const QString kMaskedText = QStringLiteral("********");

ColumnKind KindOf(storage::FieldType type);
// The stored cloud password of a location ("AuthPwd" of "loc"): the viewer never shows it.
bool IsMaskedField(const QString& table, const std::string& field);
std::vector<BrowseColumn> ColumnsOf(const QString& table, const storage::Dictionary& dictionary);

// A record as the viewer holds it: its values, masked fields already replaced, and the contents
// of its memo and picture fields (empty for other fields).
struct BrowseRecord {
    storage::RefNum ref = 0;
    db::Row values;
    std::vector<QByteArray> contents;  // one per column
};

// The grid's text of a value in the system's short date and time formats.
QString DisplayText(const BrowseColumn& column, const BrowseRecord& record);
// The whole text of a memo, for its tooltip.
QString MemoText(const BrowseRecord& record, std::size_t column);
// The CSV text: dates as yyyy-mm-dd, times as hh:mm:ss, numbers with a point, memos whole,
// logical fields as True or False.
QString ExportText(const BrowseColumn& column, const BrowseRecord& record);
// What sorting and grouping compare: numbers as numbers, texts without regard to case.
QVariant SortKey(const BrowseColumn& column, const BrowseRecord& record);
// "7,158 bytes"
QString SizeText(std::int64_t bytes);

// Day numbers count from 30 December 1899.
QDate DateOfDay(double day);
double DayOf(const QDate& date);

}  // namespace vantrel::monitor
