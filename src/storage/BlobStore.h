// BLOBs of a table, stored as segments in BLOB blocks (docs/table-format.md): a header segment
// with the length and the first lookup segment, lookup segments listing the content segments,
// and content segments holding the bytes. Small segments share a block; a content segment that
// fills a whole block gets one of its own. A block whose segments are all deleted goes back to
// the free block chain at once.
#pragma once

#include "BlockAllocator.h"
#include "Pager.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantrel::storage {

class BlobStore {
public:
    BlobStore(Pager& pager, BlockAllocator& allocator) : pager_(pager), allocator_(allocator) {}

    // Stores a new BLOB; returns the address of its header segment.
    RefNum Write(std::span<const std::uint8_t> bytes);
    // Raises CorruptTableError when the BLOB's segments are not sound.
    std::vector<std::uint8_t> Read(RefNum address);
    // Up to `length` bytes from `offset`; only the content segments that hold them are read.
    std::vector<std::uint8_t> ReadRange(RefNum address, std::uint64_t offset, std::uint64_t length);
    std::uint64_t Length(RefNum address);
    void Delete(RefNum address);

    // After a rollback the block small segments went to may be gone.
    void ForgetPlacement() { bumpBlock_ = kNoBlock; }

    // Every segment of a BLOB (header first) with its size in bytes, for checks.
    struct Segment {
        RefNum address;
        std::uint32_t bytes;
    };
    std::vector<Segment> Segments(RefNum address);

    // Largest content of one segment, and of one lookup segment in entries.
    std::uint32_t MaxContentBytes() const;
    std::uint32_t MaxLookupEntries() const;

private:
    std::uint32_t UnitsPerBlock() const;
    RefNum AllocateSegment(std::uint32_t bytes);
    BlockNumber SegmentBlock(RefNum address, std::uint32_t bytes) const;
    void CheckBlobBlock(RefNum address, BlockNumber block, const std::uint8_t* bytes) const;
    Page ReadSegmentBlock(RefNum address, std::uint32_t bytes);
    const std::uint8_t* ReadSegmentCopy(RefNum address, std::uint32_t bytes);
    // Visits the header, every lookup segment, and the content segments that overlap the bytes
    // [from, to) of the BLOB (each with its offset in the BLOB); all of them by default.
    using SegmentVisit = std::function<void(const Segment&, const std::uint8_t*, std::uint64_t contentOffset)>;
    void ForEachSegment(RefNum address, const SegmentVisit& visit, std::uint64_t from = 0,
                        std::uint64_t to = UINT64_MAX);

    Pager& pager_;
    BlockAllocator& allocator_;
    BlockNumber bumpBlock_ = kNoBlock;  // the block small segments are placed in now
    std::vector<std::uint8_t> scratch_;  // a content block read outside the cache
};

}  // namespace vantrel::storage
