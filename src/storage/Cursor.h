// Walks the records of a table in the order of one of its indexes, optionally within a range
// of keys (bounds inclusive, given as values of the index's leading fields).
#pragma once

#include "Table.h"

#include <optional>

namespace vantrel::storage {

class Cursor {
public:
    Cursor(Table& table, std::size_t index);
    Cursor(Table& table, const std::string& indexName);

    std::size_t index() const { return index_; }
    Table& table() { return table_; }
    // Bounds on the index's leading fields; an absent bound leaves that end open. The sequential
    // access index (index 0) takes no range.
    void SetRange(std::optional<std::vector<FieldValue>> low, std::optional<std::vector<FieldValue>> high);
    void ClearRange();
    bool hasRange() const { return low_ || high_; }

    bool First();
    bool Last();
    bool Next();
    bool Prev();
    // The first record (within the range) whose key is at least the given leading values.
    bool Seek(const std::vector<FieldValue>& values);
    // The first record (within the range, in index order) whose field equals the value.
    bool Locate(std::size_t field, const FieldValue& value);
    // Stands on the record `ref` again (after a failed Locate, or for a bookmark); false when the
    // record is gone or outside the range.
    bool GoTo(RefNum ref);

    bool valid() const { return valid_; }
    RefNum ref() const;
    RecordBuffer Record() const;
    // Records within the range (the whole table without one).
    std::uint64_t Count();

private:
    bool Within(bool valid);
    bool AboveLow() const;
    bool BelowHigh() const;

    Table& table_;
    std::size_t index_;
    IndexCursor cursor_;
    std::optional<std::vector<std::uint8_t>> low_;
    std::optional<std::vector<std::uint8_t>> high_;
    bool valid_ = false;
};

}  // namespace vantrel::storage
