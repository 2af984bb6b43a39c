/*
 * Rebuilds the order of a block chain from blocks that were scanned in any order. Add collects
 * blocks as orphans, and Resolve then sorts them into pieces whose links agree in both directions,
 * with the header's first block leading. IsValid judges the result. For a repair, JoinChains and
 * AppendOrphans merge the pieces and stragglers in memory and call a handler for each new link, so
 * that the caller can write the same link to the blocks; TerminateEnds closes the two outer ends
 * last.
 */
#include "FFChain.h"

#include <unordered_map>

namespace vantrel::repair {

// ---- TffChain -----------------------------------------------------------------------------

TffChainItem TffChain::Remove(std::size_t position) {
    // at() raises for a position outside the chain, before anything is erased. The returned copy
    // has no links, so it can be placed elsewhere without carrying old neighbours along.
    TffChainItem item = items_.at(position);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    item.NextBlockNum = kNoBlock;
    item.PrevBlockNum = kNoBlock;
    return item;
}

namespace {

// Linear search that returns the first match; the Find methods differ only in the test they pass
// in.
template <typename Match>
std::optional<std::size_t> FindItem(const std::vector<TffChainItem>& items, Match match) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (match(items[i])) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> TffChain::Find(BlockNumber block) const {
    return FindItem(items_, [block](const TffChainItem& i) { return i.BlockNum == block; });
}
std::optional<std::size_t> TffChain::FindByNext(BlockNumber block) const {
    return FindItem(items_, [block](const TffChainItem& i) { return i.NextBlockNum == block; });
}
std::optional<std::size_t> TffChain::FindByPrev(BlockNumber block) const {
    return FindItem(items_, [block](const TffChainItem& i) { return i.PrevBlockNum == block; });
}
std::optional<std::size_t> TffChain::FindByEither(BlockNumber block) const {
    return FindItem(items_, [block](const TffChainItem& i) { return i.NextBlockNum == block || i.PrevBlockNum == block; });
}

// ---- TffChainMgr --------------------------------------------------------------------------

void TffChainMgr::Add(BlockNumber block, BlockNumber next, BlockNumber prev) { orphans_.Append({block, next, prev}); }

// Must run before the manager is used for another scan, because Resolve adds to the chains already
// present.
void TffChainMgr::Clear() {
    orphans_ = TffChain();
    chains_.clear();
    firstBlock_ = kNoBlock;
}

namespace {

// Marks "no such position" in the link table; no vector index can reach it.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The blocks and their agreed links, by position in the scan.
class LinkTable {
public:
    explicit LinkTable(const std::vector<TffChainItem>& items) : items_(items) {
        positions_.reserve(items.size());
        // emplace keeps the first position when a block number occurs twice, so lookups by number
        // lead to the earlier item.
        for (std::size_t i = 0; i < items.size(); ++i) positions_.emplace(items[i].BlockNum, i);
    }
    std::size_t PositionOf(BlockNumber block) const {
        const auto it = positions_.find(block);
        return it == positions_.end() ? kNone : it->second;
    }
    // The item that `i` links forward to and that links back to `i`.
    std::size_t AgreedNext(std::size_t i) const {
        const std::size_t j = PositionOf(items_[i].NextBlockNum);
        // Block 5 with next 8 is followed by block 8 only if 8 has previous 5; if 8 names 3
        // instead, the piece ends at 5. A block linked to itself never counts as its own
        // neighbour.
        return j != kNone && j != i && items_[j].PrevBlockNum == items_[i].BlockNum ? j : kNone;
    }
    std::size_t AgreedPrev(std::size_t j) const {
        const std::size_t i = PositionOf(items_[j].PrevBlockNum);
        return i != kNone && i != j && items_[i].NextBlockNum == items_[j].BlockNum ? i : kNone;
    }

private:
    // Only a reference: the vector must outlive the table and must not change while it is in use.
    const std::vector<TffChainItem>& items_;
    std::unordered_map<BlockNumber, std::size_t> positions_;
};

}  // namespace

void TffChainMgr::Resolve(BlockNumber firstBlock) {
    firstBlock_ = firstBlock;
    // A copy is needed, because orphans_ is emptied next and refilled below while the link table
    // still reads the items.
    const std::vector<TffChainItem> items = orphans_.items();
    orphans_ = TffChain();
    const LinkTable links(items);
    std::vector<bool> placed(items.size(), false);
    // Follows agreed links from `start` and marks the items as placed. The mark keeps an item out
    // of a second piece and also ends the walk when a loop comes back to its start.
    const auto takePiece = [&](std::size_t start) {
        TffChain piece;
        for (std::size_t i = start; i != kNone && !placed[i]; i = links.AgreedNext(i)) {
            placed[i] = true;
            piece.Append(items[i]);
        }
        return piece;
    };
    // The header's first block leads: walk back to the head of its piece (a loop stops the walk).
    if (const std::size_t first = links.PositionOf(firstBlock); first != kNone) {
        std::size_t head = first;
        // Each step moves to one previous block, so the number of items bounds the walk.
        for (std::size_t steps = 0; steps < items.size(); ++steps) {
            const std::size_t prev = links.AgreedPrev(head);
            if (prev == kNone) break;
            if (prev == first) {  // a loop: the header's block stays first
                head = first;
                break;
            }
            head = prev;
        }
        // This piece becomes a chain even when it holds a single block; elsewhere a single block
        // goes back to the orphans.
        chains_.push_back(takePiece(head));
    }
    // Then every piece from its head, in scan order, and last the pieces that loop.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Pass 0 starts only at items without an agreed previous block, the heads. What is
            // still unplaced in pass 1 has no head, so it is a loop and is cut open at the item
            // scanned first.
            if (placed[i] || (pass == 0 && links.AgreedPrev(i) != kNone)) continue;
            TffChain piece = takePiece(i);
            if (piece.size() == 1) orphans_.Append(piece.first());
            else chains_.push_back(std::move(piece));
        }
}

// Does nothing if a chain exists or the orphans number other than one. The result can still fail
// IsValid, since the block may not be the header's first block.
void TffChainMgr::PromoteSingleOrphan() {
    if (orphans_.size() != 1 || !chains_.empty()) return;
    chains_.emplace_back();
    // The block keeps its links as read: loose ends still count against the chain.
    chains_.back().Append(orphans_.items().front());
    orphans_ = TffChain();
}

// With no blocks at all the answer is true, whatever first block was given to Resolve.
bool TffChainMgr::IsValid() const {
    if (HasOrphans() || chains_.size() > 1) return false;
    if (chains_.empty()) return true;
    const TffChain& chain = chains_.front();
    if (chain.empty()) return false;
    return chain.first().PrevBlockNum == kNoBlock && chain.last().NextBlockNum == kNoBlock &&
           chain.first().BlockNum == firstBlock_;
}

// The first two getters look at the front of the first chain, the last two at the end of the last
// chain. Before JoinChains these can be different chains; without chains they return kNoBlock.
BlockNumber TffChainMgr::FirstBlock() const { return chains_.empty() || chains_.front().empty() ? kNoBlock : chains_.front().first().BlockNum; }
BlockNumber TffChainMgr::FirstBlockPrev() const { return chains_.empty() || chains_.front().empty() ? kNoBlock : chains_.front().first().PrevBlockNum; }
BlockNumber TffChainMgr::LastBlock() const { return chains_.empty() || chains_.back().empty() ? kNoBlock : chains_.back().last().BlockNum; }
BlockNumber TffChainMgr::LastBlockNext() const { return chains_.empty() || chains_.back().empty() ? kNoBlock : chains_.back().last().NextBlockNum; }

// Returns the number of the block that holds the link, not of `block` itself. Only one link is
// cleared per call, so a caller that wants all references gone has to repeat the call until it
// returns nothing.
std::optional<BlockNumber> TffChainMgr::FindReference(BlockNumber block, bool clear) {
    const auto search = [&](TffChain& chain) -> std::optional<BlockNumber> {
        const auto position = chain.FindByEither(block);
        if (!position) return std::nullopt;
        TffChainItem& item = chain.at(*position);
        if (clear) (item.PrevBlockNum == block ? item.PrevBlockNum : item.NextBlockNum) = kNoBlock;
        return item.BlockNum;
    };
    if (auto found = search(orphans_)) return found;
    for (TffChain& chain : chains_)
        if (auto found = search(chain)) return found;
    return std::nullopt;
}

// Chains 1-2, 5-6 and 9 become 1-2-5-6-9, with the handler called for (2, 5) and then (6, 9). The
// outward links at the two outer ends stay as read until TerminateEnds.
void TffChainMgr::JoinChains(const LinkHandler& link) {
    while (chains_.size() > 1) {
        TffChain& first = chains_.front();
        TffChain next = std::move(*std::next(chains_.begin()));
        chains_.erase(std::next(chains_.begin()));
        if (next.empty()) continue;
        TffChainItem& a = first.last();
        TffChainItem f = next.first();
        a.NextBlockNum = f.BlockNum;
        f.PrevBlockNum = a.BlockNum;
        // Append may reallocate the vector that `a` points into, so the number is saved first and
        // `a` is not used after it.
        const BlockNumber aBlock = a.BlockNum;
        first.Append(f);
        for (std::size_t i = 1; i < next.size(); ++i) first.Append(next.items()[i]);
        if (link) link(aBlock, f.BlockNum);
    }
}

// With a chain ending in 7 and orphans 9 and 4, the handler gets (9, 7) and then (4, 9). Remove
// has cleared the orphan's links, so the new last item points to nothing.
void TffChainMgr::AppendOrphans(const AppendHandler& append) {
    while (!orphans_.empty()) {
        TffChainItem orphan = orphans_.Remove(0);
        if (chains_.empty()) chains_.emplace_back();
        TffChain& last = chains_.back();
        const BlockNumber l = last.empty() ? kNoBlock : last.last().BlockNum;
        if (!last.empty()) last.last().NextBlockNum = orphan.BlockNum;
        orphan.PrevBlockNum = l;
        last.Append(orphan);
        if (append) append(orphan.BlockNum, l);
    }
}

// Meant to follow JoinChains and AppendOrphans, when one chain is left. It also takes the chain's
// head as the expected first block, so that IsValid can then succeed.
void TffChainMgr::TerminateEnds() {
    if (chains_.empty() || chains_.front().empty()) return;
    chains_.front().first().PrevBlockNum = kNoBlock;
    chains_.back().last().NextBlockNum = kNoBlock;
    firstBlock_ = chains_.front().first().BlockNum;
}

}  // namespace vantrel::repair
