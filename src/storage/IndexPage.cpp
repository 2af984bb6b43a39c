/*
 * Edits the entries of a B-tree page directly in its block's bytes. References, keys and child
 * numbers sit in separate arrays, so moving an entry means moving its part of each; Shift does
 * this for the insert and remove methods. Callers must make sure there is room before adding
 * entries.
 */
#include "IndexPage.h"

namespace vantrel::storage {

void IndexPage::Format(std::uint8_t* bytes, BlockNumber self, const IndexShape& shape, bool leaf, std::uint8_t level,
                       std::uint32_t blockSize) {
    // Clearing the block first leaves no remains of its earlier use. The links are then set to
    // kNoBlock because 0 is a real block number.
    std::memset(bytes, 0, blockSize);
    WriteSignature(bytes, signature::kIndex);
    StoreU32(bytes + block::kNextBlock, kNoBlock);
    StoreU32(bytes + block::kThisBlock, self);
    bytes[index::kIndexBlockType] = 1;
    bytes[index::kIsLeafPage] = leaf ? 1 : 0;
    bytes[index::kNodeLevel] = level;
    bytes[index::kKeysAreRefs] = shape.keysAreRefs ? 1 : 0;
    StoreU16(bytes + index::kIndexNumber, shape.number);
    StoreU16(bytes + index::kKeyLength, shape.keyLength);
    StoreU32(bytes + index::kKeyCount, 0);
    StoreU32(bytes + index::kMaxKeyCount, shape.MaxKeys(blockSize, leaf));
    StoreU32(bytes + index::kPrevPageRef, kNoBlock);
}

// Moves n entries (references, keys, children) from position `from` to position `to`.
void IndexPage::Shift(std::uint32_t from, std::uint32_t to, std::uint32_t n) {
    if (n == 0 || from == to) return;
    // Source and target overlap when a gap of one entry opens or closes, so this must be memmove,
    // not memcpy.
    std::memmove(refAt(to), refAt(from), 8u * n);
    if (keyLength_ != 0) std::memmove(keyAt(to), keyAt(from), static_cast<std::size_t>(keyLength_) * n);
    if (!leaf_) std::memmove(childAt(to), childAt(from), 4u * n);
}

// With 5 entries and i = 2, entries 2 to 4 move to 3 to 5 before the new one is written. When i
// equals the count, nothing moves and the entry is appended.
void IndexPage::InsertAt(std::uint32_t i, const std::uint8_t* key, RefNum ref, BlockNumber child) {
    const std::uint32_t n = count();
    Shift(i, i + 1, n - i);
    set(i, key, ref);
    if (!leaf_) setChild(i, child);
    setCount(n + 1);
}

// Requires i below the count; otherwise the unsigned n - i - 1 would wrap.
void IndexPage::RemoveAt(std::uint32_t i) {
    const std::uint32_t n = count();
    Shift(i + 1, i, n - i - 1);
    setCount(n - 1);
}

void IndexPage::RemoveRange(std::uint32_t i, std::uint32_t n) {
    const std::uint32_t count = this->count();
    Shift(i + n, i, count - i - n);
    setCount(count - n);
}

// Appends to target. Moving from 6 on a page of 10 to a target holding 3 puts entries 6 to 9 at 3
// to 6 and leaves counts of 6 and 7.
void IndexPage::MoveTailTo(std::uint32_t from, IndexPage& target) {
    const std::uint32_t n = count();
    const std::uint32_t start = target.count();
    for (std::uint32_t i = from; i < n; ++i) {
        const std::uint32_t at = start + (i - from);
        target.set(at, key(i), ref(i));
        if (!leaf_) target.setChild(at, child(i));
    }
    target.setCount(start + (n - from));
    setCount(from);
}

// Target's entries must move up first, or the copies would overwrite them. Child numbers are not
// copied, so this suits leaf pages.
void IndexPage::MoveTailToFront(std::uint32_t from, IndexPage& target) {
    const std::uint32_t n = count() - from;
    target.Shift(0, n, target.count());
    for (std::uint32_t i = 0; i < n; ++i) target.set(i, key(from + i), ref(from + i));
    target.setCount(target.count() + n);
    setCount(from);
}

}  // namespace vantrel::storage
