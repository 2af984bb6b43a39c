/*
 * Moves through a table's records in the order of one index, kept within an optional key range.
 * Moves go to the IndexCursor and their results through Within, which sets valid_ by testing the
 * entry reached against both encoded bounds. Once valid_ is false, Next and Prev stay put and
 * return false until First, Last, Seek, Locate or GoTo finds a record.
 */
#include "Cursor.h"

#include "StorageError.h"

#include <algorithm>
#include <cstring>

namespace vantrel::storage {
namespace {

std::size_t IndexNumber(Table& table, const std::string& name) {
    const int index = table.dictionary().FindIndex(name);
    if (index < 0) throw StorageError("Table " + table.path().string() + " has no index \"" + name + "\".");
    return static_cast<std::size_t>(index);
}

// Compares only the bytes both have, so a bound on leading fields equals every key that starts
// with it: the bound 05 matches the key 05 09. An empty side compares equal.
int ComparePrefix(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& bound) {
    const std::size_t length = std::min(key.size(), bound.size());
    return length == 0 ? 0 : std::memcmp(key.data(), bound.data(), length);
}

}  // namespace

Cursor::Cursor(Table& table, std::size_t index)
    : table_(table), index_(index), cursor_(table.tree(index), table.changesOf(index)) {
    if (index >= table.dictionary().indexCount())
        throw StorageError("Table " + table.path().string() + " has no index " + std::to_string(index) + ".");
}

Cursor::Cursor(Table& table, const std::string& indexName) : Cursor(table, IndexNumber(table, indexName)) {}

void Cursor::SetRange(std::optional<std::vector<FieldValue>> low, std::optional<std::vector<FieldValue>> high) {
    if (index_ == 0 && (low || high)) throw StorageError("The sequential access index takes no range.");
    low_.reset();
    high_.reset();
    if (low) low_ = EncodeKeyPrefix(table_.dictionary(), index_, *low);
    if (high) high_ = EncodeKeyPrefix(table_.dictionary(), index_, *high);
    valid_ = false;
}

void Cursor::ClearRange() {
    low_.reset();
    high_.reset();
    valid_ = false;
}

bool Cursor::AboveLow() const { return !low_ || ComparePrefix(cursor_.current().key, *low_) >= 0; }

bool Cursor::BelowHigh() const { return !high_ || ComparePrefix(cursor_.current().key, *high_) <= 0; }

bool Cursor::Within(bool valid) {
    valid_ = valid && AboveLow() && BelowHigh();
    return valid_;
}

bool Cursor::First() { return Within(low_ ? cursor_.SeekFirstAtLeast(*low_) : cursor_.First()); }

bool Cursor::Last() { return Within(high_ ? cursor_.SeekLastAtMost(*high_) : cursor_.Last()); }

bool Cursor::Next() { return valid_ && Within(cursor_.Next()); }

bool Cursor::Prev() { return valid_ && Within(cursor_.Prev()); }

bool Cursor::Seek(const std::vector<FieldValue>& values) {
    if (index_ == 0) throw StorageError("The sequential access index cannot be searched by value.");
    auto key = EncodeKeyPrefix(table_.dictionary(), index_, values);
    if (low_ && ComparePrefix(key, *low_) < 0) key = *low_;
    return Within(cursor_.SeekFirstAtLeast(key));
}

bool Cursor::Locate(std::size_t field, const FieldValue& value) {
    RecordBuffer probe(table_.dictionary());
    probe.Set(field, value);
    // Read back from the probe, so that the value has the form a record buffer gives it. The walk
    // reads each record of the range up to the match, and a failed one leaves the cursor without a
    // position.
    const FieldValue wanted = probe.Get(field);
    for (bool found = First(); found; found = Next())
        if (Record().Get(field) == wanted) return true;
    return false;
}

bool Cursor::GoTo(RefNum ref) {
    if (!table_.IsActiveRecord(ref)) return Within(false);
    // At least one byte, so that key.data() points to storage even when the key length is 0.
    std::vector<std::uint8_t> key(std::max<std::size_t>(table_.dictionary().KeyLength(index_), 1), 0);
    EncodeKey(table_.dictionary(), index_, table_.Read(ref).bytes().data(), key.data());
    // SeekEntry stops at the first entry not below (key, ref), which may be another record's,
    // hence the test on the reference.
    return Within(cursor_.SeekEntry(key.data(), ref) && cursor_.current().ref == ref);
}

RefNum Cursor::ref() const {
    if (!valid_) throw StorageError("The cursor is not on a record.");
    return cursor_.current().ref;
}

RecordBuffer Cursor::Record() const { return table_.Read(ref()); }

std::uint64_t Cursor::Count() {
    if (!low_ && !high_) return table_.recordCount();
    // Counting a range walks it to the end and so leaves the cursor invalid; the count without a
    // range leaves the position alone.
    std::uint64_t count = 0;
    for (bool found = First(); found; found = Next()) ++count;
    return count;
}

}  // namespace vantrel::storage
