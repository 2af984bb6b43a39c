// Chains of blocks as a scan finds them: the used data block chain and the free block chain of
// one table file. The repair engine adds every data (or free) block with its links as read; the
// manager then tells whether the blocks form one sound chain, and joins broken pieces and
// orphans into one when repairing. Only a few numbers per block are kept, whatever the file's
// size. Owned by the repair engine; single-threaded.
#pragma once

#include "storage/Format.h"

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace vantrel::repair {

using storage::BlockNumber;
using storage::kNoBlock;

struct TffChainItem {
    BlockNumber BlockNum = kNoBlock;
    BlockNumber NextBlockNum = kNoBlock;  // the links read from the block, kNoBlock for none
    BlockNumber PrevBlockNum = kNoBlock;
};

// Items in chain order.
class TffChain {
public:
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const std::vector<TffChainItem>& items() const { return items_; }
    TffChainItem& first() { return items_.front(); }
    TffChainItem& last() { return items_.back(); }
    const TffChainItem& first() const { return items_.front(); }
    const TffChainItem& last() const { return items_.back(); }

    void Append(const TffChainItem& item) { items_.push_back(item); }
    void InsertFront(const TffChainItem& item) { items_.insert(items_.begin(), item); }
    TffChainItem Remove(std::size_t position);
    // Positions of the first item with that block number, or whose next link, previous link,
    // or either link is that block.
    std::optional<std::size_t> Find(BlockNumber block) const;
    std::optional<std::size_t> FindByNext(BlockNumber block) const;
    std::optional<std::size_t> FindByPrev(BlockNumber block) const;
    std::optional<std::size_t> FindByEither(BlockNumber block) const;
    TffChainItem& at(std::size_t position) { return items_.at(position); }

private:
    std::vector<TffChainItem> items_;
};

class TffChainMgr {
public:
    // (a, c): block a must now link forward to c and c back to a.
    using LinkHandler = std::function<void(BlockNumber a, BlockNumber c)>;
    // (o, l): orphan o now ends the chain behind l (kNoBlock when o starts the chain).
    using AppendHandler = std::function<void(BlockNumber o, BlockNumber l)>;

    // A scanned block with its links as read. It waits among the orphans until Resolve.
    void Add(BlockNumber block, BlockNumber next, BlockNumber prev);
    // Builds the chains from the links that agree both ways (a's next is c and c's previous is
    // a), whatever the order the blocks were found in. The piece holding `firstBlock` (the
    // header's FirstDataBlock) comes first; a block that belongs to no piece stays an orphan.
    void Resolve(BlockNumber firstBlock);
    void Clear();
    // A lone orphan with no chain beside it becomes the chain.
    void PromoteSingleOrphan();
    bool HasOrphans() const { return !orphans_.empty(); }
    // No orphans, and no chain or exactly one whose ends link outwards to nothing and whose
    // head is the header's first block.
    bool IsValid() const;
    BlockNumber FirstBlock() const;
    BlockNumber LastBlock() const;
    BlockNumber LastBlockNext() const;
    BlockNumber FirstBlockPrev() const;
    // The first item (orphans first, then the chains in order) with a link to `block`; with
    // `clear` that link becomes kNoBlock (the previous link when it matches, else the next).
    std::optional<BlockNumber> FindReference(BlockNumber block, bool clear);
    // Appends every chain after the first to the first one.
    void JoinChains(const LinkHandler& link);
    // Moves every orphan, in order, to the end of the last chain (starting one when none).
    void AppendOrphans(const AppendHandler& append);
    // After the blocks' outward links were written as kNoBlock: the same in the items.
    void TerminateEnds();

    std::size_t chainCount() const { return chains_.size(); }
    const std::list<TffChain>& chains() const { return chains_; }
    const TffChain& orphans() const { return orphans_; }

private:
    TffChain orphans_;
    std::list<TffChain> chains_;
    BlockNumber firstBlock_ = kNoBlock;
};

}  // namespace vantrel::repair
