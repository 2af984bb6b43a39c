#include "IndexBuilder.h"

namespace vantrel::storage {

IndexBuilder::IndexBuilder(Pager& pager, BlockAllocator& allocator, const IndexShape& shape)
    : pager_(pager), allocator_(allocator), shape_(shape) {}

Page IndexBuilder::StartPage(std::size_t level, BlockNumber firstChild) {
    Page page = allocator_.Allocate();
    IndexPage::Format(page.mutableData(), page.number(), shape_, level == 0, static_cast<std::uint8_t>(level),
                      pager_.blockSize());
    if (level > 0) IndexPage(page.mutableData(), shape_).setPrev(firstChild);
    ++result_.pageCount;
    pages_.push_back(page.number());
    return page;
}

void IndexBuilder::Add(const std::uint8_t* key, RefNum ref) {
    ++result_.keyCount;
    // Most entries go straight to the end of the open leaf, without a copy of their key.
    if (!open_.empty() && !held_[0]) {
        IndexPage leaf(open_[0].mutableData(), shape_);
        if (leaf.count() < leaf.max()) {
            leaf.InsertAt(leaf.count(), key, ref, kNoBlock);
            return;
        }
    }
    Entry entry;
    entry.key.assign(key, key + shape_.storedKeyLength());
    entry.ref = ref;
    AddAt(0, entry);
}

// The held separator of `level` goes up, and a new page of the level starts after it.
void IndexBuilder::StartNextPage(std::size_t level, const Entry& separator, BlockNumber firstChild) {
    const BlockNumber full = open_[level].number();
    Page next = StartPage(level, firstChild);
    if (level + 1 == open_.size()) {
        open_.push_back(StartPage(level + 1, full));
        held_.emplace_back();
    }
    Entry up = separator;
    up.child = next.number();
    open_[level] = std::move(next);
    AddAt(level + 1, up);
}

// An entry that finds its page full is held: if another entry follows on this level, the held
// one becomes the separator before a new page; if none follows, Finish places it.
void IndexBuilder::AddAt(std::size_t level, const Entry& entry) {
    if (open_.empty()) {
        open_.push_back(StartPage(0, kNoBlock));
        held_.emplace_back();
    }
    if (held_[level]) {
        const Entry separator = std::move(*held_[level]);
        held_[level].reset();
        StartNextPage(level, separator, separator.child);
    }
    IndexPage page(open_[level].mutableData(), shape_);
    if (page.count() < page.max()) page.InsertAt(page.count(), entry.key.data(), entry.ref, entry.child);
    else held_[level] = entry;
}

// A held entry at the end needs a page of its own: the full page gives up its last entry as the
// separator in front of that page, whose first child is the one that followed that entry.
IndexBuilder::Result IndexBuilder::Finish() {
    for (std::size_t level = 0; level < open_.size(); ++level) {
        if (!held_[level]) continue;
        const Entry last = std::move(*held_[level]);
        held_[level].reset();
        IndexPage full(open_[level].mutableData(), shape_);
        const std::uint32_t spare = full.count() - 1;
        Entry separator;
        separator.key.assign(full.key(spare), full.key(spare) + shape_.storedKeyLength());
        separator.ref = full.ref(spare);
        const BlockNumber firstChild = full.leaf() ? kNoBlock : full.child(spare);
        full.RemoveAt(spare);
        StartNextPage(level, separator, firstChild);
        IndexPage(open_[level].mutableData(), shape_).InsertAt(0, last.key.data(), last.ref, last.child);
    }
    if (!open_.empty()) result_.root = open_.back().number();
    open_.clear();
    return result_;
}

}  // namespace vantrel::storage
