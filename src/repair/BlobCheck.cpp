// CheckBLOB: follows a BLOB from its header segment through its lookup segments to every
// content segment, without reading outside a block and without following a loop.
#include "RefRules.h"
#include "ffv2blocks.h"
#include "storage/Endian.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vantrel::repair {
namespace {

namespace b = storage::blob;

// Up to `wanted` bytes of a segment, never past the end of its block, when its address may be
// followed: a valid address in a BLOB block inside the file. Judged against the file's real
// block count; a block whose ThisBlock alone is wrong still holds its segments.
std::optional<std::vector<std::uint8_t>> ReadSegment(BlockFile& file, RefNum address, std::size_t wanted) {
    const std::uint32_t log2 = file.log2BlockSize();
    if (!IsValidBlobAddress(address, log2)) return std::nullopt;
    const std::uint64_t block = BlockOfRef(address, log2);
    if (block == 0 || block >= file.blockCount()) return std::nullopt;
    const std::uint32_t offset = OffsetOfRef(address, log2);
    if (offset + b::kSegmentHeader > file.blockSize()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> segment;
    file.View(static_cast<BlockNumber>(block), [&](const std::uint8_t* bytes) {
        if (!HasSignature(bytes, storage::signature::kBlob)) return;
        const std::size_t count = std::min<std::size_t>(wanted, file.blockSize() - offset);
        segment.emplace(bytes + offset, bytes + offset + count);
    });
    return segment;
}

}  // namespace

int TffDataBlock::CheckBLOB(RefNum address) const {
    const auto header = ReadSegment(file_, address, b::kSegmentHeader);
    if (!header) return err::BlobInvalidRef;
    if ((*header)[0] == b::kDeletedKind) return err::BlobDeleted;
    if ((*header)[0] != b::kHeaderKind) return err::BlobHeaderSignature;
    RefNum lookup = storage::LoadU64(header->data() + b::kFirstLookup);
    const std::int32_t storageMark = storage::LoadI32(header->data() + b::kStorageMark);
    if (IsNoneRef(lookup) || storageMark == -1 || storageMark == -2) return 0;
    const std::uint64_t length = storage::LoadU32(header->data() + b::kBlobLength);
    std::uint64_t total = 0;
    std::unordered_set<RefNum> seenLookups;
    for (;;) {
        if (!seenLookups.insert(lookup).second) return err::BlobInvalidLookupRef;  // a loop
        const auto segment = ReadSegment(file_, lookup, file_.blockSize());
        if (!segment) return err::BlobInvalidLookupRef;
        const std::uint16_t segmentLength = storage::LoadU16(segment->data() + b::kLookupLength);
        std::size_t entry = b::kLookupEntries;
        for (std::size_t n = 1;; ++n, entry += b::kLookupEntrySize) {
            if (entry + b::kLookupEntrySize > segment->size()) return err::BlobInvalidLookupRef;  // past its block
            const std::uint8_t* bytes = segment->data() + entry;
            if (total >= length || IsLookupEndMarker(bytes)) return 0;
            total += storage::LoadU32(bytes + 8);
            const auto content = ReadSegment(file_, storage::LoadU64(bytes), 1);
            if (!content) return err::BlobInvalidContentRef;
            if ((*content)[0] != b::kContentKind) return err::BlobContentSignature;
            if (segmentLength < b::kLookupEntries + b::kLookupEntrySize * (n + 1)) break;
        }
        lookup = storage::LoadU64(segment->data() + b::kNextLookup);
        if (IsNoneRef(lookup)) return 0;
    }
}

}  // namespace vantrel::repair
