/*
 * Checks a filter against a table's dictionary and decides whether a single value meets a
 * condition. ValidateFilter comes first: Meets relies on its result when it reads a bound as a
 * number. Texts are compared after FoldCase, and numbers as doubles where both sides are numbers.
 */
#include "RowFilter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vantrel::db {
namespace {

using storage::FieldType;
using storage::FieldValue;

bool IsMemo(FieldType type) { return type == FieldType::Memo || type == FieldType::FormattedMemo; }

bool IsNumber(const FieldValue& value) {
    return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value) ||
           std::holds_alternative<double>(value);
}

// Call it only where IsNumber holds: for a text or a null the last line throws
// std::bad_variant_access.
double NumberOf(const FieldValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::get<double>(value);
}

std::uint32_t Lower(std::uint32_t c) {
    // 0xD7 is the multiplication sign, which lies among the capitals but has no lower case. The
    // other capitals of this block lie 0x20 below their small letters.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    // In Latin Extended-A capitals and small letters alternate. Whether the capital is the even or
    // the odd code changes from one stretch to the next, hence the separate ranges.
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
    if (c == 0x178) return 0xFF;
    if (c == 0x179 || c == 0x17B || c == 0x17D) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    // This Cyrillic row lies 0x50 below its small letters, not 0x20: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// Writes at most three bytes, which is enough because FoldCase decodes no longer sequences. 0x451
// becomes D1 91.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

const char* ConditionKindName(FieldCondition::Kind kind) {
    switch (kind) {
        case FieldCondition::Kind::Contains: return "contains";
        case FieldCondition::Kind::Equals: return "equals";
        case FieldCondition::Kind::Between: return "between";
    }
    return "contains";
}

FieldCondition::Kind ConditionKindFrom(const std::string& name) {
    // Looks the name up through ConditionKindName, so both directions share one spelling. The
    // match is exact, including case.
    for (auto kind : {FieldCondition::Kind::Contains, FieldCondition::Kind::Equals, FieldCondition::Kind::Between})
        if (name == ConditionKindName(kind)) return kind;
    throw std::invalid_argument("\"" + name + "\" is not a kind of condition.");
}

void ValidateFilter(const RowFilter& filter, const storage::Dictionary& dictionary) {
    for (const FieldCondition& condition : filter) {
        if (condition.field >= dictionary.fieldCount())
            throw std::invalid_argument("The table has no field " + std::to_string(condition.field) + ".");
        const storage::FieldDef& field = dictionary.field(condition.field);
        // Numbers and equality are refused for a memo, and every condition is refused for other
        // BLOB fields.
        if (storage::IsBlobType(field.type) && !(IsMemo(field.type) && condition.kind == FieldCondition::Kind::Contains))
            throw std::invalid_argument("Field " + field.name + " can only be searched for a text it contains.");
        const bool textValue = std::holds_alternative<std::string>(condition.value);
        // Between needs both bounds to be numbers. For the other two kinds `high` is not looked
        // at.
        const bool fits = condition.kind == FieldCondition::Kind::Contains ? textValue
                          : condition.kind == FieldCondition::Kind::Equals ? textValue || IsNumber(condition.value)
                                                                           : IsNumber(condition.value) && IsNumber(condition.high);
        if (!fits) throw std::invalid_argument("The condition on field " + field.name + " has a value of the wrong kind.");
    }
}

std::string FoldCase(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the length: 110 for two bytes, 1110 for three. A
        // stray continuation byte gets 0 and is copied alone, so the loop moves on by at least one
        // byte each time.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 0;
        if (length == 0 || i + length > text.size()) {  // four-byte and broken sequences stay as they are
            folded += text[i++];
            continue;
        }
        // The first byte gives its low bits and each later byte adds six. D0 81 gives 0x10, then
        // 0x401, which is folded to 0x451 and written as D1 91.
        std::uint32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        AppendUtf8(folded, Lower(c));
        i += length;
    }
    return folded;
}

std::string ComparableText(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) {
        char buffer[40];
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads as 0.3. Values from
        // 1e15 up come out with an exponent.
        std::snprintf(buffer, sizeof buffer, "%.15g", *d);
        return buffer;
    }
    return {};
}

bool Meets(const FieldCondition& condition, const FieldValue& value) {
    if (storage::IsNull(value)) return false;
    switch (condition.kind) {
        case FieldCondition::Kind::Contains:
            // Numbers are searched as text, so 1234 contains "23". An empty search text is found
            // in every value that is not null.
            return FoldCase(ComparableText(value)).find(FoldCase(ComparableText(condition.value))) != std::string::npos;
        case FieldCondition::Kind::Equals:
            // Only two numbers compare as numbers, with true as 1. The text "12" still equals the
            // number 12 through the text comparison below, but "12.0" does not.
            if (IsNumber(condition.value) && IsNumber(value)) return NumberOf(value) == NumberOf(condition.value);
            return FoldCase(ComparableText(value)) == FoldCase(ComparableText(condition.value));
        case FieldCondition::Kind::Between:
            if (!IsNumber(value)) return false;
            // The upper bound is left out so that neighbouring ranges do not overlap: from 45000
            // to 45001 takes 45000.75 but not 45001.
            return NumberOf(condition.value) <= NumberOf(value) && NumberOf(value) < NumberOf(condition.high);
    }
    return false;
}

}  // namespace vantrel::db
