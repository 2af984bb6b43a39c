// Typed access to the fields of a record buffer laid out by a dictionary: the field bytes at
// their offsets, then one null flag bit per field. A new record has every field null.
#pragma once

#include "Dictionary.h"
#include "Format.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::storage {

// Null, Boolean, integers (Int8..Int64, AutoInc), numbers (Double, Currency, and the day-number
// forms of Date, Time and DateTime), or text.
using FieldValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

inline bool IsNull(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

class RecordBuffer {
public:
    explicit RecordBuffer(const Dictionary& dictionary);
    RecordBuffer(const Dictionary& dictionary, const std::uint8_t* bytes);

    const Dictionary& dictionary() const { return *dictionary_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    bool IsNull(std::size_t field) const;
    void SetNull(std::size_t field);
    FieldValue Get(std::size_t field) const;
    // Raises StorageError when the value does not fit the field (wrong kind, out of range, text
    // too long). A null value sets the field to null. BLOB fields are set through the table.
    void Set(std::size_t field, const FieldValue& value);

    RefNum GetBlobRef(std::size_t field) const;  // kNoRef when null
    void SetBlobRef(std::size_t field, RefNum ref);

    // Null converts to empty text and to 0.
    std::string GetText(std::size_t field) const;
    double GetNumber(std::size_t field) const;
    bool GetBoolean(std::size_t field) const;

private:
    void MarkNotNull(std::size_t field);

    const Dictionary* dictionary_;
    std::vector<std::uint8_t> bytes_;
};

// The index key of a record, `dictionary.KeyLength(index)` bytes that compare with memcmp in
// index order. Index 0 has no key bytes of its own (its keys are reference numbers).
void EncodeKey(const Dictionary& dictionary, std::size_t index, const std::uint8_t* record, std::uint8_t* key);

// The key prefix for the first `values.size()` fields of an index, for seeks and ranges.
std::vector<std::uint8_t> EncodeKeyPrefix(const Dictionary& dictionary, std::size_t index,
                                          const std::vector<FieldValue>& values);

}  // namespace vantrel::storage
