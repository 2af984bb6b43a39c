#include "BTree.h"

#include "StorageError.h"

#include <algorithm>
#include <utility>

namespace vantrel::storage {
namespace {

// A page of the index, checked so that a damaged file cannot send a read outside the block.
Page ReadPage(Pager& pager, BlockNumber block, const IndexShape& shape) {
    Page page = pager.Read(block);
    const std::uint8_t* p = page.data();
    const bool leaf = p[index::kIsLeafPage] != 0;
    if (KindOfBlock(p) != BlockKind::Index || LoadU16(p + index::kIndexNumber) != shape.number ||
        LoadU32(p + index::kMaxKeyCount) != shape.MaxKeys(pager.blockSize(), leaf) ||
        LoadU32(p + index::kKeyCount) > LoadU32(p + index::kMaxKeyCount))
        throw CorruptTableError("Block " + std::to_string(block) + " of " + pager.path().string() +
                                " is not a sound page of index " + std::to_string(shape.number) + ".");
    return page;
}

IndexPage View(const Page& page, const IndexShape& shape) {
    return IndexPage(const_cast<std::uint8_t*>(page.data()), shape);  // read through, never written
}

IndexPage Edit(Page& page, const IndexShape& shape) { return IndexPage(page.mutableData(), shape); }

// The sibling that a rebalance borrows from or merges with. Entries move between the two pages
// by each one's own layout, so a damaged parent must not hand over a foreign block, a page of
// the other kind, or one of the two pages themselves.
Page WriteSibling(Pager& pager, BlockNumber sibling, const IndexShape& shape, const IndexPage& node, BlockNumber nodeBlock,
                  BlockNumber parentBlock) {
    const bool leaf = ReadPage(pager, sibling, shape).data()[index::kIsLeafPage] != 0;
    if (leaf != node.leaf() || sibling == nodeBlock || sibling == parentBlock)
        throw CorruptTableError("Block " + std::to_string(sibling) + " of " + pager.path().string() +
                                " is not a sound sibling in index " + std::to_string(shape.number) + ".");
    return pager.Write(sibling);
}

std::uint32_t MinimumKeys(const IndexPage& page) { return (page.max() - 1) / 2; }

std::vector<std::uint8_t> CopyKey(const IndexPage& page, std::uint32_t i, std::uint32_t length) {
    return std::vector<std::uint8_t>(page.key(i), page.key(i) + length);
}

// Guards the descent of a damaged tree that loops back on itself.
constexpr std::size_t kMaxDepth = 64;

// Levels fall on the way down a sound tree. A cursor stepping on past a page that does not lie
// below the page it hangs from would walk the same loop round and round, so it stops there.
// Returns the level of `parent`, or one above any level for the root (no parent).
int LevelAbove(Pager& pager, BlockNumber parent) {
    if (parent == kNoBlock) return 256;
    return pager.Read(parent).data()[index::kNodeLevel];
}

}  // namespace

BTree::BTree(Pager& pager, BlockAllocator& allocator, BlockNumber indexHeader, const IndexShape& shape)
    : pager_(pager), allocator_(allocator), indexHeader_(indexHeader), shape_(shape) {}

int BTree::Compare(const std::uint8_t* keyA, RefNum refA, const std::uint8_t* keyB, RefNum refB) const {
    if (!shape_.keysAreRefs) {
        const int c = std::memcmp(keyA, keyB, shape_.keyLength);
        if (c != 0) return c < 0 ? -1 : 1;
        if (!shape_.allowsDuplicates) return 0;
    }
    return refA < refB ? -1 : (refA > refB ? 1 : 0);
}

BlockNumber BTree::root() {
    const Page header = pager_.Read(indexHeader_);
    return LoadU32(header.data() + index::kRowRootPage + 4u * shape_.number);
}

void BTree::SetRoot(BlockNumber root) {
    Page header = pager_.Write(indexHeader_);
    StoreU32(header.mutableData() + index::kRowRootPage + 4u * shape_.number, root);
}

void BTree::AddToRow(std::size_t rowOffset, std::int32_t delta) {
    Page header = pager_.Write(indexHeader_);
    std::uint8_t* cell = header.mutableData() + rowOffset + 4u * shape_.number;
    StoreI32(cell, LoadI32(cell) + delta);
}

Page BTree::NewPage(bool leaf, std::uint8_t level) {
    Page page = allocator_.Allocate();
    IndexPage::Format(page.mutableData(), page.number(), shape_, leaf, level, pager_.blockSize());
    AddToRow(index::kRowPageCount, 1);
    return page;
}

void BTree::FreePage(BlockNumber block) {
    allocator_.Free(block);
    AddToRow(index::kRowPageCount, -1);
}

std::uint32_t BTree::LowerBound(const IndexPage& page, const std::uint8_t* key, RefNum ref) const {
    std::uint32_t low = 0;
    std::uint32_t high = page.count();
    while (low < high) {
        const std::uint32_t mid = (low + high) / 2;
        if (Compare(page.key(mid), page.ref(mid), key, ref) < 0) low = mid + 1;
        else high = mid;
    }
    return low;
}

void BTree::Walk(const std::function<void(const std::uint8_t* key, RefNum ref)>& visit) {
    const BlockNumber top = root();
    if (top != kNoBlock) WalkPage(top, -1, visit);
}

// `level` is the level the page must have, or -1 for the root, whose level the others follow.
void BTree::WalkPage(BlockNumber block, int level, const std::function<void(const std::uint8_t*, RefNum)>& visit) {
    const Page page = ReadPage(pager_, block, shape_);
    const IndexPage ip = View(page, shape_);
    const int own = ip.level();
    if ((level >= 0 && own != level) || ip.leaf() != (own == 0))
        throw CorruptTableError("Block " + std::to_string(block) + " of " + pager_.path().string() +
                                " lies at the wrong level of index " + std::to_string(shape_.number) + ".");
    if (ip.leaf()) {
        for (std::uint32_t i = 0; i < ip.count(); ++i) visit(ip.key(i), ip.ref(i));
        return;
    }
    WalkPage(ip.prev(), own - 1, visit);
    for (std::uint32_t i = 0; i < ip.count(); ++i) {
        visit(ip.key(i), ip.ref(i));
        WalkPage(ip.child(i), own - 1, visit);
    }
}

bool BTree::ContainsKey(const std::uint8_t* key) {
    BlockNumber block = root();
    for (std::size_t depth = 0; block != kNoBlock && depth < kMaxDepth; ++depth) {
        const Page page = ReadPage(pager_, block, shape_);
        const IndexPage ip = View(page, shape_);
        std::uint32_t low = 0;
        std::uint32_t high = ip.count();
        while (low < high) {
            const std::uint32_t mid = (low + high) / 2;
            const int c = std::memcmp(ip.key(mid), key, shape_.keyLength);
            if (c == 0) return true;
            if (c < 0) low = mid + 1;
            else high = mid;
        }
        if (ip.leaf()) return false;
        block = ip.subtree(low);
    }
    return false;
}

void BTree::Insert(const std::uint8_t* key, RefNum ref) {
    if (root() == kNoBlock) {
        Page page = NewPage(true, 0);
        Edit(page, shape_).InsertAt(0, key, ref, kNoBlock);
        SetRoot(page.number());
    } else if (!InsertOnce(key, ref, true)) {
        InsertOnce(key, ref, false);  // a neighbour took entries, so the leaf has room now
    }
    AddToRow(index::kRowKeyCount, 1);
}

// False, with the entry not inserted, when the full leaf it belongs in gave entries to a
// neighbour instead of splitting (only when `mayShift`): the caller then inserts it again.
bool BTree::InsertOnce(const std::uint8_t* key, RefNum ref, bool mayShift) {
    BlockNumber block = root();
    std::vector<PathStep> path;
    bool atRightEnd = true;
    for (;;) {
        if (path.size() > kMaxDepth) throw CorruptTableError("Index " + std::to_string(shape_.number) + " loops back on itself.");
        const Page page = ReadPage(pager_, block, shape_);
        const IndexPage ip = View(page, shape_);
        const std::uint32_t pos = LowerBound(ip, key, ref);
        atRightEnd = atRightEnd && pos == ip.count();
        if (pos < ip.count() && Compare(ip.key(pos), ip.ref(pos), key, ref) == 0) {
            if (!shape_.allowsDuplicates && !shape_.keysAreRefs) throw KeyViolationError("Key violation: the key exists in a unique index.");
            throw CorruptTableError("Index " + std::to_string(shape_.number) + " holds record " + RefNumText(ref) + " twice.");
        }
        if (ip.leaf()) {
            // Entries added at the right end fill pages completely by the split alone.
            if (mayShift && !atRightEnd && ip.count() == ip.max() && !path.empty() && ShiftToSibling(path.back(), block))
                return false;
            InsertUpward(path, block, pos, key, ref, kNoBlock, atRightEnd);
            return true;
        }
        path.push_back({block, pos});
        block = ip.subtree(pos);
    }
}

// A full leaf gives entries to a neighbour under the same parent that has room for at least two,
// through the parent's separator between them, instead of splitting: a split leaves two half
// pages, so inserts in random order would leave the index about two thirds full. Half the
// neighbour's room moves, so that both pages keep room for the entry being inserted.
bool BTree::ShiftToSibling(const PathStep& up, BlockNumber leaf) {
    const Page parentRead = ReadPage(pager_, up.block, shape_);
    const IndexPage parent = View(parentRead, shape_);
    if (parent.leaf() || up.pos > parent.count()) return false;
    for (const bool toLeft : {true, false}) {
        if (toLeft ? up.pos == 0 : up.pos >= parent.count()) continue;
        const BlockNumber sibling = parent.subtree(toLeft ? up.pos - 1 : up.pos + 1);
        if (sibling == leaf || sibling == up.block) continue;
        std::uint32_t room = 0;
        {
            const Page read = ReadPage(pager_, sibling, shape_);
            const IndexPage other = View(read, shape_);
            if (!other.leaf()) continue;
            room = other.max() - other.count();
        }
        if (room < 2) continue;
        const std::uint32_t moved = room / 2;
        Page parentPage = pager_.Write(up.block);
        Page siblingPage = pager_.Write(sibling);
        Page leafPage = pager_.Write(leaf);
        IndexPage p = Edit(parentPage, shape_);
        IndexPage other = Edit(siblingPage, shape_);
        IndexPage full = Edit(leafPage, shape_);
        const std::uint32_t separator = toLeft ? up.pos - 1 : up.pos;
        if (toLeft) {
            // other, separator, full[0..moved-2] | full[moved-1] goes up | full[moved..]
            other.InsertAt(other.count(), p.key(separator), p.ref(separator), kNoBlock);
            for (std::uint32_t i = 0; i + 1 < moved; ++i) other.InsertAt(other.count(), full.key(i), full.ref(i), kNoBlock);
            p.set(separator, full.key(moved - 1), full.ref(moved - 1));
            full.RemoveRange(0, moved);
        } else {
            // full[..c-moved-1] | full[c-moved] goes up | full[c-moved+1..], separator, other
            const std::uint32_t count = full.count();
            other.InsertAt(0, p.key(separator), p.ref(separator), kNoBlock);
            full.MoveTailToFront(count - moved + 1, other);
            p.set(separator, full.key(count - moved), full.ref(count - moved));
            full.setCount(count - moved);
        }
        return true;
    }
    return false;
}

// Inserts (key, ref, child) before entry `pos` of `block`; a full page splits around its middle
// entry, which moves up into the parent (a new root when the root splits). Keys that arrive in
// ascending order (record numbers, dates of new time records) land at the right end of the
// tree: there the split keeps the old page full and starts the new one with the new entry, so
// such indexes fill their pages instead of leaving every page half empty.
void BTree::InsertUpward(std::vector<PathStep>& path, BlockNumber block, std::uint32_t pos, const std::uint8_t* key,
                         RefNum ref, BlockNumber child, bool atRightEnd) {
    std::vector<std::uint8_t> medianKey;
    RefNum medianRef = kNoRef;
    BlockNumber rightBlock = kNoBlock;
    std::uint8_t level = 0;
    {
        Page page = pager_.Write(block);
        IndexPage left = Edit(page, shape_);
        if (left.count() < left.max()) {
            left.InsertAt(pos, key, ref, child);
            return;
        }
        level = left.level();
        const std::uint32_t middle = atRightEnd ? left.max() - 1 : left.max() / 2;
        medianKey = CopyKey(left, middle, shape_.storedKeyLength());
        medianRef = left.ref(middle);
        Page rightPage = NewPage(left.leaf(), level);
        IndexPage right = Edit(rightPage, shape_);
        if (!left.leaf()) right.setPrev(left.child(middle));
        left.MoveTailTo(middle + 1, right);
        left.setCount(middle);
        if (pos <= middle) left.InsertAt(pos, key, ref, child);
        else right.InsertAt(pos - middle - 1, key, ref, child);
        rightBlock = rightPage.number();
    }
    if (path.empty()) {
        Page rootPage = NewPage(false, static_cast<std::uint8_t>(level + 1));
        IndexPage newRoot = Edit(rootPage, shape_);
        newRoot.setPrev(block);
        newRoot.InsertAt(0, medianKey.data(), medianRef, rightBlock);
        SetRoot(rootPage.number());
        return;
    }
    const PathStep parent = path.back();
    path.pop_back();
    InsertUpward(path, parent.block, parent.pos, medianKey.data(), medianRef, rightBlock, atRightEnd);
}

void BTree::Erase(const std::uint8_t* key, RefNum ref) {
    std::vector<PathStep> path;
    const BlockNumber leaf = RemoveEntry(key, ref, path);
    Rebalance(path, leaf);
}

void BTree::RunEraser::Erase(const std::uint8_t* key, RefNum ref) {
    if (leaf_ != kNoBlock && EraseInLeaf(key, ref)) return;
    Finish();
    leaf_ = tree_.RemoveEntry(key, ref, path_);
}

void BTree::RunEraser::Finish() {
    if (leaf_ == kNoBlock) return;
    RemoveGap();
    const BlockNumber leaf = std::exchange(leaf_, kNoBlock);
    tree_.Rebalance(path_, leaf);
}

// Takes the entry from leaf_ when it is there. The entries come in index order, so the next one
// lies at or after the end of the gap; one right at its end widens it.
bool BTree::RunEraser::EraseInLeaf(const std::uint8_t* key, RefNum ref) {
    Page page = ReadPage(tree_.pager_, leaf_, tree_.shape_);
    IndexPage ip = View(page, tree_.shape_);
    if (!ip.leaf()) return false;
    const std::uint32_t pos = tree_.LowerBound(ip, key, ref);
    if (pos < gapEnd_ || pos >= ip.count() || tree_.Compare(ip.key(pos), ip.ref(pos), key, ref) != 0 || ip.ref(pos) != ref)
        return false;
    tree_.AddToRow(index::kRowKeyCount, -1);
    if (pos == gapEnd_ && gapEnd_ > gapStart_) {
        ++gapEnd_;
        return true;
    }
    const std::uint32_t removed = gapEnd_ - gapStart_;
    page = Page();
    RemoveGap();
    gapStart_ = pos - removed;
    gapEnd_ = gapStart_ + 1;
    return true;
}

void BTree::RunEraser::RemoveGap() {
    if (gapEnd_ > gapStart_) {
        Page page = tree_.pager_.Write(leaf_);
        Edit(page, tree_.shape_).RemoveRange(gapStart_, gapEnd_ - gapStart_);
    }
    gapStart_ = gapEnd_ = 0;
}

// Removes the entry (an entry of an internal page gives way to its predecessor from a leaf) and
// returns the leaf that lost an entry, with `path` leading to it; the caller rebalances it.
BlockNumber BTree::RemoveEntry(const std::uint8_t* key, RefNum ref, std::vector<PathStep>& path) {
    path.clear();
    BlockNumber block = root();
    std::uint32_t pos = 0;
    for (;;) {
        if (block == kNoBlock || path.size() > kMaxDepth)
            throw CorruptTableError("Index " + std::to_string(shape_.number) + " has no entry for record " + RefNumText(ref) + ".");
        const Page page = ReadPage(pager_, block, shape_);
        const IndexPage ip = View(page, shape_);
        pos = LowerBound(ip, key, ref);
        if (pos < ip.count() && Compare(ip.key(pos), ip.ref(pos), key, ref) == 0 &&
            (shape_.keysAreRefs || ip.ref(pos) == ref))
            break;
        if (ip.leaf()) block = kNoBlock;
        else {
            path.push_back({block, pos});
            block = ip.subtree(pos);
        }
    }
    BlockNumber leafBlock = block;
    Page found = pager_.Write(block);
    IndexPage foundPage = Edit(found, shape_);
    if (foundPage.leaf()) {
        foundPage.RemoveAt(pos);
    } else {
        // Replace the entry by its predecessor, the last entry of the subtree before it.
        path.push_back({block, pos});
        leafBlock = foundPage.subtree(pos);
        for (;;) {
            if (path.size() > kMaxDepth) throw CorruptTableError("Index " + std::to_string(shape_.number) + " loops back on itself.");
            const Page page = ReadPage(pager_, leafBlock, shape_);
            const IndexPage ip = View(page, shape_);
            if (ip.leaf()) break;
            path.push_back({leafBlock, ip.count()});
            leafBlock = ip.subtree(ip.count());
        }
        Page leafPage = pager_.Write(leafBlock);
        IndexPage leaf = Edit(leafPage, shape_);
        if (leaf.count() == 0) throw CorruptTableError("Index " + std::to_string(shape_.number) + " has an empty page.");
        const std::uint32_t last = leaf.count() - 1;
        foundPage.set(pos, leaf.key(last), leaf.ref(last));
        leaf.RemoveAt(last);
    }
    AddToRow(index::kRowKeyCount, -1);
    return leafBlock;
}

// Restores the minimum fill of `block` after removals: borrow through the parent from a sibling
// that can spare an entry, else merge with a sibling and go on with the parent. A page left
// several entries short by a run of removals merges with its left sibling when both fit one
// page, and otherwise borrows one entry at a time until it is full enough.
bool BTree::Rebalance(std::vector<PathStep>& path, BlockNumber block) {
    for (bool changed = false;; changed = true) {
        Page page = pager_.Write(block);
        IndexPage node = Edit(page, shape_);
        if (path.empty()) {
            if (node.count() == 0) {
                const BlockNumber newRoot = node.leaf() ? kNoBlock : node.prev();
                page = Page();
                FreePage(block);
                SetRoot(newRoot);
                return true;
            }
            return changed;
        }
        if (node.count() >= MinimumKeys(node)) return changed;
        const bool severalShort = node.count() + 1 < MinimumKeys(node);

        const PathStep step = path.back();
        const std::uint32_t p = step.pos;
        Page parentPage = pager_.Write(step.block);
        IndexPage parent = Edit(parentPage, shape_);
        const auto fitsBeside = [&](const IndexPage& sibling) { return sibling.count() + node.count() + 1 <= node.max(); };

        Page leftPage;
        if (p > 0) {
            leftPage = WriteSibling(pager_, parent.subtree(p - 1), shape_, node, block, step.block);
            IndexPage left = Edit(leftPage, shape_);
            if (left.count() > MinimumKeys(left) && !(severalShort && fitsBeside(left))) {
                const std::uint32_t last = left.count() - 1;
                node.InsertAt(0, parent.key(p - 1), parent.ref(p - 1), node.leaf() ? kNoBlock : node.prev());
                if (!node.leaf()) node.setPrev(left.child(last));
                parent.set(p - 1, left.key(last), left.ref(last));
                left.RemoveAt(last);
                continue;
            }
        }
        if (p < parent.count() && !leftPage) {
            Page rightPage = WriteSibling(pager_, parent.subtree(p + 1), shape_, node, block, step.block);
            IndexPage right = Edit(rightPage, shape_);
            if (right.count() > MinimumKeys(right) && !(severalShort && fitsBeside(right))) {
                node.InsertAt(node.count(), parent.key(p), parent.ref(p), node.leaf() ? kNoBlock : right.prev());
                parent.set(p, right.key(0), right.ref(0));
                if (!right.leaf()) right.setPrev(right.child(0));
                right.RemoveAt(0);
                continue;
            }
        } else if (p < parent.count() && !severalShort) {
            // The left sibling cannot spare an entry; the right one may.
            Page rightPage = WriteSibling(pager_, parent.subtree(p + 1), shape_, node, block, step.block);
            IndexPage right = Edit(rightPage, shape_);
            if (right.count() > MinimumKeys(right)) {
                node.InsertAt(node.count(), parent.key(p), parent.ref(p), node.leaf() ? kNoBlock : right.prev());
                parent.set(p, right.key(0), right.ref(0));
                if (!right.leaf()) right.setPrev(right.child(0));
                right.RemoveAt(0);
                continue;
            }
        }
        path.pop_back();
        if (leftPage) {
            IndexPage left = Edit(leftPage, shape_);
            left.InsertAt(left.count(), parent.key(p - 1), parent.ref(p - 1), node.leaf() ? kNoBlock : node.prev());
            node.MoveTailTo(0, left);
            page = Page();
            FreePage(block);
            parent.RemoveAt(p - 1);
        } else {
            const BlockNumber rightBlock = parent.subtree(p + 1);
            Page rightPage = WriteSibling(pager_, rightBlock, shape_, node, block, step.block);
            IndexPage right = Edit(rightPage, shape_);
            node.InsertAt(node.count(), parent.key(p), parent.ref(p), node.leaf() ? kNoBlock : right.prev());
            right.MoveTailTo(0, node);
            rightPage = Page();
            FreePage(rightBlock);
            parent.RemoveAt(p);
        }
        block = step.block;
    }
}

// ---- IndexCursor ------------------------------------------------------------------------

bool IndexCursor::Load() {
    const Page page = ReadPage(tree_.pager(), current_.block, tree_.shape());
    const IndexPage ip = View(page, tree_.shape());
    if (current_.pos >= ip.count()) return valid_ = false;
    entry_.ref = ip.ref(current_.pos);
    const std::uint8_t* key = ip.key(current_.pos);
    entry_.key.assign(key, key + tree_.shape().storedKeyLength());
    return valid_ = true;
}

bool IndexCursor::Positioned(bool valid) {
    seenChanges_ = changes_;
    valid_ = valid;
    return valid_ && Load();
}

// Down to the first (or, `rightmost`, the last) entry of the subtree at `block`.
void IndexCursor::Descend(BlockNumber block, bool rightmost) {
    int above = LevelAbove(tree_.pager(), ancestors_.empty() ? kNoBlock : ancestors_.back().block);
    for (;;) {
        if (ancestors_.size() > kMaxDepth) throw CorruptTableError("An index loops back on itself.");
        const Page page = ReadPage(tree_.pager(), block, tree_.shape());
        const IndexPage ip = View(page, tree_.shape());
        if (ip.level() >= above) throw CorruptTableError("An index loops back on itself.");
        const std::uint32_t pos = rightmost ? ip.count() : 0;
        if (ip.leaf()) {
            current_ = {block, rightmost && pos > 0 ? pos - 1 : 0};
            return;
        }
        ancestors_.push_back({block, pos});
        above = ip.level();
        block = ip.subtree(pos);
    }
}

void IndexCursor::DescendLeftmost(BlockNumber block) { Descend(block, false); }

void IndexCursor::DescendRightmost(BlockNumber block) { Descend(block, true); }

bool IndexCursor::ClimbForward() {
    while (!ancestors_.empty()) {
        const Frame frame = ancestors_.back();
        ancestors_.pop_back();
        const Page page = ReadPage(tree_.pager(), frame.block, tree_.shape());
        if (frame.pos < View(page, tree_.shape()).count()) {
            current_ = {frame.block, frame.pos};
            return Load();
        }
    }
    return valid_ = false;
}

bool IndexCursor::ClimbBackward() {
    while (!ancestors_.empty()) {
        const Frame frame = ancestors_.back();
        ancestors_.pop_back();
        if (frame.pos > 0) {
            current_ = {frame.block, frame.pos - 1};
            return Load();
        }
    }
    return valid_ = false;
}

bool IndexCursor::First() {
    ancestors_.clear();
    const BlockNumber root = tree_.root();
    if (root == kNoBlock) return Positioned(false);
    DescendLeftmost(root);
    seenChanges_ = changes_;
    return Load() || ClimbForward();
}

bool IndexCursor::Last() {
    ancestors_.clear();
    const BlockNumber root = tree_.root();
    if (root == kNoBlock) return Positioned(false);
    DescendRightmost(root);
    seenChanges_ = changes_;
    return Load() || ClimbBackward();
}

// Descends to the first entry that `before` does not place before the target; with
// `lastBefore` the cursor ends on the entry just ahead of that point instead.
template <typename Before>
bool IndexCursor::SeekBy(Before before, bool lastBefore) {
    ancestors_.clear();
    seenChanges_ = changes_;
    for (BlockNumber block = tree_.root(); block != kNoBlock;) {
        if (ancestors_.size() > kMaxDepth) throw CorruptTableError("An index loops back on itself.");
        const Page page = ReadPage(tree_.pager(), block, tree_.shape());
        const IndexPage ip = View(page, tree_.shape());
        std::uint32_t low = 0;
        std::uint32_t high = ip.count();
        while (low < high) {
            const std::uint32_t mid = (low + high) / 2;
            if (before(ip, mid)) low = mid + 1;
            else high = mid;
        }
        if (ip.leaf()) {
            if (lastBefore) {
                if (low == 0) return ClimbBackward();
                current_ = {block, low - 1};
                return Load();
            }
            current_ = {block, low};
            return low < ip.count() ? Load() : ClimbForward();
        }
        ancestors_.push_back({block, low});
        block = ip.subtree(low);
    }
    return valid_ = false;
}

// An empty prefix bounds nothing: every key is at least it and at most it (and memcmp must not
// be given its null data).
bool IndexCursor::SeekFirstAtLeast(std::span<const std::uint8_t> prefix) {
    const auto length = std::min<std::size_t>(prefix.size(), tree_.shape().storedKeyLength());
    return SeekBy(
        [&](const IndexPage& ip, std::uint32_t i) { return length != 0 && std::memcmp(ip.key(i), prefix.data(), length) < 0; },
        false);
}

bool IndexCursor::SeekLastAtMost(std::span<const std::uint8_t> prefix) {
    const auto length = std::min<std::size_t>(prefix.size(), tree_.shape().storedKeyLength());
    return SeekBy(
        [&](const IndexPage& ip, std::uint32_t i) { return length == 0 || std::memcmp(ip.key(i), prefix.data(), length) <= 0; },
        true);
}

bool IndexCursor::SeekEntry(const std::uint8_t* key, RefNum ref) {
    return SeekBy([&](const IndexPage& ip, std::uint32_t i) { return tree_.Compare(ip.key(i), ip.ref(i), key, ref) < 0; },
                  false);
}

bool IndexCursor::Resync() {
    const IndexEntry old = entry_;
    if (!SeekEntry(old.key.data(), old.ref)) return false;
    return entry_.ref == old.ref && entry_.key == old.key;
}

bool IndexCursor::Next() {
    if (!valid_) return false;
    if (seenChanges_ != changes_ && !Resync()) return valid_;  // now on the entry that followed
    const Page page = ReadPage(tree_.pager(), current_.block, tree_.shape());
    const IndexPage ip = View(page, tree_.shape());
    if (!ip.leaf()) {
        ancestors_.push_back({current_.block, current_.pos + 1});
        DescendLeftmost(ip.child(current_.pos));
        return Load() || ClimbForward();
    }
    if (current_.pos + 1 < ip.count()) {
        ++current_.pos;
        return Load();
    }
    return ClimbForward();
}

bool IndexCursor::Prev() {
    if (!valid_) return false;
    if (seenChanges_ != changes_ && !Resync() && !valid_) return Last();
    const Page page = ReadPage(tree_.pager(), current_.block, tree_.shape());
    const IndexPage ip = View(page, tree_.shape());
    if (!ip.leaf()) {
        ancestors_.push_back({current_.block, current_.pos});
        DescendRightmost(ip.subtree(current_.pos));
        return Load() || ClimbBackward();
    }
    if (current_.pos > 0) {
        --current_.pos;
        return Load();
    }
    return ClimbBackward();
}

}  // namespace vantrel::storage
