// One index of a table as a B-tree of IndexPage blocks. Every record has exactly one entry, in a
// leaf or an internal page; entries order by key bytes (memcmp), then, where duplicates are
// allowed, by record reference. The index header row of the index holds the root page, the key
// count and the page count, kept true by every change. Every page but the root and those at the
// right end of the tree holds at least (MaxKeyCount - 1) / 2 entries.
#pragma once

#include "BlockAllocator.h"
#include "IndexPage.h"
#include "Pager.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantrel::storage {

// An entry's position in the order of the index.
struct IndexEntry {
    std::vector<std::uint8_t> key;  // empty for indexes whose keys are references
    RefNum ref = kNoRef;
};

class BTree {
public:
    BTree(Pager& pager, BlockAllocator& allocator, BlockNumber indexHeader, const IndexShape& shape);

    // Raises KeyViolationError when the index is unique and holds the key already.
    void Insert(const std::uint8_t* key, RefNum ref);
    // Removes the entry; raises CorruptTableError when it is missing.
    void Erase(const std::uint8_t* key, RefNum ref);

    struct PathStep {
        BlockNumber block;
        std::uint32_t pos;  // the subtree taken
    };

    // Removes entries given one at a time in index order, as a range delete does. An entry
    // found in the leaf of the one before is taken from there without a new descent, and that
    // leaf is rebalanced once, when the run of entries it held ends. Finish ends the last run;
    // until then the tree may hold a page below its minimum fill.
    class RunEraser {
    public:
        explicit RunEraser(BTree& tree) : tree_(tree) {}
        void Erase(const std::uint8_t* key, RefNum ref);
        void Finish();

    private:
        bool EraseInLeaf(const std::uint8_t* key, RefNum ref);
        void RemoveGap();

        BTree& tree_;
        BlockNumber leaf_ = kNoBlock;
        std::vector<PathStep> path_;  // from the root down to leaf_
        // Entries [gapStart_, gapEnd_) of leaf_ are erased but not yet moved out of the page, so
        // that a run of neighbours leaves with one move instead of one move each.
        std::uint32_t gapStart_ = 0;
        std::uint32_t gapEnd_ = 0;
    };
    // True when the unique index holds the key (for checks before a change).
    bool ContainsKey(const std::uint8_t* key);

    // Hands every entry to `visit` in index order, with the pages of one path pinned: faster than
    // a cursor for a walk through the whole index that changes nothing. Raises CorruptTableError
    // for a page that is not a sound page of this index or lies at the wrong level.
    void Walk(const std::function<void(const std::uint8_t* key, RefNum ref)>& visit);

    BlockNumber root();
    const IndexShape& shape() const { return shape_; }
    Pager& pager() { return pager_; }

    // -1, 0 or 1: the entry (key, ref) against another; equal keys of a unique index are equal.
    int Compare(const std::uint8_t* keyA, RefNum refA, const std::uint8_t* keyB, RefNum refB) const;

private:

    void WalkPage(BlockNumber block, int level, const std::function<void(const std::uint8_t*, RefNum)>& visit);
    void SetRoot(BlockNumber root);
    void AddToRow(std::size_t rowOffset, std::int32_t delta);
    Page NewPage(bool leaf, std::uint8_t level);
    void FreePage(BlockNumber block);
    std::uint32_t LowerBound(const IndexPage& page, const std::uint8_t* key, RefNum ref) const;
    bool InsertOnce(const std::uint8_t* key, RefNum ref, bool mayShift);
    bool ShiftToSibling(const PathStep& up, BlockNumber leaf);
    void InsertUpward(std::vector<PathStep>& path, BlockNumber block, std::uint32_t pos, const std::uint8_t* key,
                      RefNum ref, BlockNumber child, bool atRightEnd);
    BlockNumber RemoveEntry(const std::uint8_t* key, RefNum ref, std::vector<PathStep>& path);
    // True when it moved entries between pages or freed one.
    bool Rebalance(std::vector<PathStep>& path, BlockNumber block);

    Pager& pager_;
    BlockAllocator& allocator_;
    BlockNumber indexHeader_;
    IndexShape shape_;
};

// Walks an index in order. A cursor notices changes of the index made after it was positioned
// and finds its place again: after its entry was deleted, Next gives the entry that followed it
// and Prev the one before it.
class IndexCursor {
public:
    // `changes` counts the changes of the index; the cursor compares it with the count it saw.
    IndexCursor(BTree& tree, const std::uint64_t& changes) : tree_(tree), changes_(changes) {}

    bool First();
    bool Last();
    // The first entry whose key starts with bytes >= `prefix`, or whose entry is >= (key, ref)
    // when `ref` is given (full keys only).
    bool SeekFirstAtLeast(std::span<const std::uint8_t> prefix);
    // The last entry whose key prefix is <= `prefix`.
    bool SeekLastAtMost(std::span<const std::uint8_t> prefix);
    bool SeekEntry(const std::uint8_t* key, RefNum ref);  // first entry >= (key, ref)
    bool Next();
    bool Prev();

    bool valid() const { return valid_; }
    const IndexEntry& current() const { return entry_; }


private:
    struct Frame {
        BlockNumber block;
        std::uint32_t pos;
    };

    void Descend(BlockNumber block, bool rightmost);
    void DescendLeftmost(BlockNumber block);
    void DescendRightmost(BlockNumber block);
    bool ClimbForward();
    bool ClimbBackward();
    template <typename Before>
    bool SeekBy(Before before, bool lastBefore);
    bool Load();
    bool Positioned(bool valid);
    // Finds the place of the current entry again; true when that entry still exists.
    bool Resync();

    BTree& tree_;
    std::vector<Frame> ancestors_;
    Frame current_{kNoBlock, 0};
    bool valid_ = false;
    IndexEntry entry_;
    const std::uint64_t& changes_;
    std::uint64_t seenChanges_ = 0;
};

}  // namespace vantrel::storage
