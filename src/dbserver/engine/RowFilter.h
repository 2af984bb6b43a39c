// Conditions that a filtered cursor's records must meet, all of them together. The server
// applies them where the records are, so that a client looking for a few rows of a large table
// never fetches the others; the table viewer applies the same conditions to rows it holds.
#pragma once

#include "storage/Dictionary.h"
#include "storage/Record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::db {

struct FieldCondition {
    enum class Kind : std::uint8_t {
        Contains,  // the field's text holds `value` (a text), without regard to case
        Equals,    // numbers equal; texts equal without regard to case
        Between,   // value <= field < high (numbers, and the day-number forms of dates and times)
    };
    std::uint32_t field = 0;
    Kind kind = Kind::Contains;
    storage::FieldValue value;
    storage::FieldValue high;

    bool operator==(const FieldCondition&) const = default;
};

using RowFilter = std::vector<FieldCondition>;

const char* ConditionKindName(FieldCondition::Kind kind);
// Raises std::invalid_argument for a name that is none of the kinds.
FieldCondition::Kind ConditionKindFrom(const std::string& name);

// Raises std::invalid_argument when a condition names a field the dictionary lacks, a BLOB field
// other than a memo, or a value of the wrong kind.
void ValidateFilter(const RowFilter& filter, const storage::Dictionary& dictionary);

// Whether one field's value meets a condition. A memo field's value is its text. A null value
// meets none.
bool Meets(const FieldCondition& condition, const storage::FieldValue& value);

// UTF-8 text in lower case for comparisons without regard to case: ASCII, the Latin-1 and
// Latin Extended-A letters, Greek and Cyrillic. Other characters stay as they are.
std::string FoldCase(const std::string& text);

// Text of a value for Contains: texts as they are, numbers in plain decimal form.
std::string ComparableText(const storage::FieldValue& value);

}  // namespace vantrel::db
