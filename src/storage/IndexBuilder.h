// Builds the B-tree of an index in one pass from entries that arrive in index order, bottom up:
// every page is filled before the next one starts, so a freshly loaded index has full pages and
// is written sequentially. Used to load an empty table fast (packs, copies into a new table).
#pragma once

#include "BlockAllocator.h"
#include "IndexPage.h"
#include "Pager.h"

#include <optional>
#include <vector>

namespace vantrel::storage {

class IndexBuilder {
public:
    IndexBuilder(Pager& pager, BlockAllocator& allocator, const IndexShape& shape);

    // Entries must come in index order; `key` is ignored for reference-keyed indexes.
    void Add(const std::uint8_t* key, RefNum ref);

    struct Result {
        BlockNumber root = kNoBlock;
        std::uint32_t keyCount = 0;
        std::uint32_t pageCount = 0;
    };
    // Closes the tree: the last page of each level keeps at least one entry.
    Result Finish();
    // Every page the builder took, so that a tree given up after Finish can be freed again.
    const std::vector<BlockNumber>& pages() const { return pages_; }

private:
    struct Entry {
        std::vector<std::uint8_t> key;
        RefNum ref = kNoRef;
        BlockNumber child = kNoBlock;
    };

    void AddAt(std::size_t level, const Entry& entry);
    void StartNextPage(std::size_t level, const Entry& separator, BlockNumber firstChild);
    Page StartPage(std::size_t level, BlockNumber firstChild);

    Pager& pager_;
    BlockAllocator& allocator_;
    IndexShape shape_;
    std::vector<Page> open_;                   // the page being filled on each level, leaves first
    std::vector<std::optional<Entry>> held_;   // per level: an entry that found its page full
    Result result_;
    std::vector<BlockNumber> pages_;
};

}  // namespace vantrel::storage
