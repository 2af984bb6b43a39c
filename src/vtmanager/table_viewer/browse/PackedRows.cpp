/*
 * Packs rows of variant values into one byte buffer and rebuilds them on demand. Append records
 * where the row starts, then writes the number of values and each value behind a tag; Get walks
 * the same layout from that offset, so the two must change together.
 */
#include "PackedRows.h"

#include <cstring>

namespace vantrel::monitor {
namespace {

// A null or logical value is its tag alone. The row {true, 5, "ab"} takes 4 + 1 + 9 + 7 = 21
// bytes.
enum Tag : char { kNull, kFalse, kTrue, kInteger, kDouble, kText };

template <typename T>
void Put(std::vector<char>& buffer, T value) {
    const std::size_t at = buffer.size();
    buffer.resize(at + sizeof value);
    // Copied bytewise because values lie at arbitrary offsets, where a direct access could be
    // misaligned.
    std::memcpy(buffer.data() + at, &value, sizeof value);
}

// Moves the caller's pointer past the value, so the order of calls must follow the order of
// writing.
template <typename T>
T Take(const char*& p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

}  // namespace

void PackedRows::Append(const db::Row& row) {
    offsets_.push_back(buffer_.size());
    Put(buffer_, static_cast<std::uint32_t>(row.size()));
    for (const storage::FieldValue& value : row) {
        if (const auto* b = std::get_if<bool>(&value)) {
            buffer_.push_back(*b ? kTrue : kFalse);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            buffer_.push_back(kInteger);
            Put(buffer_, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            buffer_.push_back(kDouble);
            Put(buffer_, *d);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            buffer_.push_back(kText);
            Put(buffer_, static_cast<std::uint32_t>(text->size()));
            buffer_.insert(buffer_.end(), text->begin(), text->end());
        } else {
            buffer_.push_back(kNull);
        }
    }
}

db::Row PackedRows::Get(std::size_t index) const {
    // An index out of range throws here, before any byte is read.
    const char* p = buffer_.data() + offsets_.at(index);
    db::Row row(Take<std::uint32_t>(p));
    for (storage::FieldValue& value : row) {
        switch (*p++) {
            case kFalse: value = false; break;
            case kTrue: value = true; break;
            case kInteger: value = Take<std::int64_t>(p); break;
            case kDouble: value = Take<double>(p); break;
            case kText: {
                const auto length = Take<std::uint32_t>(p);
                value = std::string(p, length);
                p += length;
                break;
            }
            // The null tag has no bytes after it and leaves the value as the row constructed it.
            default: break;
        }
    }
    return row;
}

// Swapping with empty vectors gives the memory back; clear() would keep the capacity, which
// bytes() counts.
void PackedRows::Clear() {
    std::vector<char>().swap(buffer_);
    std::vector<std::uint64_t>().swap(offsets_);
}

}  // namespace vantrel::monitor
