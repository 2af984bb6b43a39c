// One B-tree page of an index, read or changed in place. Leaf pages hold `MaxKeyCount` record
// references (8 bytes) from offset 36 and then the keys; internal pages hold `MaxKeyCount`
// child page numbers (4 bytes), then the references, then the keys. The child before entry 0 is
// `PrevPageRef`; child k follows entry k. Indexes whose keys are the references themselves
// store no key bytes.
#pragma once

#include "Endian.h"
#include "Format.h"

#include <cstring>

namespace vantrel::storage {

struct IndexShape {
    std::uint16_t number = 0;
    std::uint16_t keyLength = 0;  // as recorded in the index header (8 for the sequential index)
    bool keysAreRefs = false;
    bool allowsDuplicates = false;

    std::uint32_t storedKeyLength() const { return keysAreRefs ? 0 : keyLength; }
    std::uint32_t MaxKeys(std::uint32_t blockSize, bool leaf) const {
        return static_cast<std::uint32_t>((blockSize - index::kEntries) / ((leaf ? 8u : 12u) + storedKeyLength()));
    }
};

class IndexPage {
public:
    IndexPage(std::uint8_t* bytes, const IndexShape& shape)
        : p_(bytes), keyLength_(shape.storedKeyLength()), leaf_(p_[index::kIsLeafPage] != 0),
          max_(LoadU32(p_ + index::kMaxKeyCount)) {}

    // Writes the header of an empty page.
    static void Format(std::uint8_t* bytes, BlockNumber self, const IndexShape& shape, bool leaf, std::uint8_t level,
                       std::uint32_t blockSize);

    bool leaf() const { return leaf_; }
    std::uint8_t level() const { return p_[index::kNodeLevel]; }
    std::uint32_t count() const { return LoadU32(p_ + index::kKeyCount); }
    std::uint32_t max() const { return max_; }
    void setCount(std::uint32_t n) { StoreU32(p_ + index::kKeyCount, n); }

    BlockNumber prev() const { return LoadU32(p_ + index::kPrevPageRef); }
    void setPrev(BlockNumber b) { StoreU32(p_ + index::kPrevPageRef, b); }

    RefNum ref(std::uint32_t i) const { return LoadU64(refAt(i)); }
    const std::uint8_t* key(std::uint32_t i) const { return keyAt(i); }
    BlockNumber child(std::uint32_t i) const { return LoadU32(childAt(i)); }
    // The subtree before entry `pos` (pos == count: after the last entry).
    BlockNumber subtree(std::uint32_t pos) const { return pos == 0 ? prev() : child(pos - 1); }

    void set(std::uint32_t i, const std::uint8_t* key, RefNum ref) {
        StoreU64(refAt(i), ref);
        if (keyLength_ != 0) std::memcpy(keyAt(i), key, keyLength_);
    }
    void setChild(std::uint32_t i, BlockNumber b) { StoreU32(childAt(i), b); }

    // Inserts an entry before entry i; `child` follows it (internal pages only).
    void InsertAt(std::uint32_t i, const std::uint8_t* key, RefNum ref, BlockNumber child);
    // Removes entry i and, on internal pages, the child that follows it.
    void RemoveAt(std::uint32_t i);
    // Removes entries [i, i + n) of a leaf in one move.
    void RemoveRange(std::uint32_t i, std::uint32_t n);
    // Moves entries [from, count) to the end of `target` (same shape and kind).
    void MoveTailTo(std::uint32_t from, IndexPage& target);
    // Moves entries [from, count) of a leaf to the front of leaf `target`, before its own.
    void MoveTailToFront(std::uint32_t from, IndexPage& target);

private:
    std::uint8_t* refAt(std::uint32_t i) const { return p_ + index::kEntries + (leaf_ ? 0 : 4 * max_) + 8 * i; }
    std::uint8_t* keyAt(std::uint32_t i) const {
        return p_ + index::kEntries + (leaf_ ? 8 : 12) * max_ + keyLength_ * i;
    }
    std::uint8_t* childAt(std::uint32_t i) const { return p_ + index::kEntries + 4 * i; }
    void Shift(std::uint32_t from, std::uint32_t to, std::uint32_t n);

    std::uint8_t* p_;
    std::uint32_t keyLength_;
    bool leaf_;
    std::uint32_t max_;
};

}  // namespace vantrel::storage
