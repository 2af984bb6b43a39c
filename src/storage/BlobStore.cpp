/*
 * Stores byte strings as chains of segments and reads, lists and deletes them again.
 * AllocateSegment picks the place of a new segment, and Write fills in the header, lookup and
 * content segments there. Read, ReadRange and Segments share one walk, ForEachSegment, which
 * checks segments before it hands them to their callbacks; Delete works from the list that
 * Segments returns. Placement depends on bumpBlock_, which must be forgotten once that block is
 * freed or a rollback may have removed it. Content passes through the single buffer scratch_, so a
 * callback must not start another content read.
 */
#include "BlobStore.h"

#include "Endian.h"
#include "StorageError.h"

#include <algorithm>
#include <set>

namespace vantrel::storage {
namespace {

// Segments take whole units, so sizes round up: with 64-byte units, 64 bytes take one unit and 65
// take two.
std::uint32_t UnitsFor(std::uint32_t bytes) { return static_cast<std::uint32_t>((bytes + blob::kUnit - 1) / blob::kUnit); }

[[noreturn]] void Damaged(RefNum address, const std::string& what) {
    throw CorruptTableError("The BLOB at " + RefNumText(address) + " is damaged: " + what + ".");
}

}  // namespace

// What is left after the last whole unit stays unused: a 4096-byte block has (4096 - 28) / 64 = 63
// units and 36 spare bytes.
std::uint32_t BlobStore::UnitsPerBlock() const {
    return static_cast<std::uint32_t>((pager_.blockSize() - blob::kFirstSegment) / blob::kUnit);
}

std::uint32_t BlobStore::MaxContentBytes() const {
    return UnitsPerBlock() * static_cast<std::uint32_t>(blob::kUnit) - static_cast<std::uint32_t>(blob::kSegmentHeader);
}

std::uint32_t BlobStore::MaxLookupEntries() const {
    // The lookup length is a 2-byte field.
    const std::uint32_t room = std::min<std::uint32_t>(UnitsPerBlock() * blob::kUnit, 0xFFFF);
    return static_cast<std::uint32_t>((room - blob::kSegmentHeader) / blob::kLookupEntrySize);
}

// Places segments one after another in bumpBlock_ and takes a new block when the units left there
// do not suffice. Delete does not lower the units-used count, so the room of a deleted segment is
// not given out again before its whole block is freed. The address returned is a byte position in
// the file: with 4096-byte blocks, block 5 and two units used, it is 5 * 4096 + 28 + 128 = 20636.
RefNum BlobStore::AllocateSegment(std::uint32_t bytes) {
    const std::uint32_t units = UnitsFor(bytes);
    const std::uint32_t perBlock = UnitsPerBlock();
    BlockNumber block = kNoBlock;
    std::uint32_t used = 0;
    // bumpBlock_ is only a hint: the file may have become shorter and the block may serve another
    // purpose by now, so its number and kind are checked before it is used.
    if (units < perBlock && bumpBlock_ != kNoBlock && bumpBlock_ < pager_.blockCount()) {
        const Page page = pager_.Read(bumpBlock_);
        used = LoadU32(page.data() + blob::kUnitsUsed);
        if (KindOfBlock(page.data()) == BlockKind::Blob && used + units <= perBlock) block = bumpBlock_;
    }
    if (block == kNoBlock) {
        Page page = allocator_.Allocate();
        std::uint8_t* p = page.mutableData();
        std::memset(p, 0, pager_.blockSize());
        WriteSignature(p, signature::kBlob);
        StoreU32(p + block::kNextBlock, kNoBlock);
        StoreU32(p + block::kThisBlock, page.number());
        block = page.number();
        used = 0;
        if (units < perBlock) bumpBlock_ = block;  // a full-block segment never shares its block
    }
    Page page = pager_.Write(block);
    std::uint8_t* p = page.mutableData();
    StoreU32(p + blob::kUnitsUsed, used + units);
    StoreU32(p + blob::kLiveSegments, LoadU32(p + blob::kLiveSegments) + 1);
    const std::size_t offset = blob::kFirstSegment + blob::kUnit * used;
    std::memset(p + offset, 0, static_cast<std::size_t>(units) * blob::kUnit);
    return static_cast<RefNum>(block) * pager_.blockSize() + offset;
}

// The header segment is allocated first but filled last, because the address of the first lookup
// segment is known only after the loop. An empty BLOB skips the loop and gets a header alone,
// whose first lookup is kNoRef.
RefNum BlobStore::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) throw StorageError("A BLOB may hold at most 4 GB.");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const RefNum header = AllocateSegment(blob::kSegmentHeader);
    RefNum firstLookup = kNoRef;
    RefNum previousLookup = kNoRef;
    const std::uint32_t chunk = MaxContentBytes();
    std::uint32_t written = 0;
    while (written < length) {
        const std::uint32_t pieces = std::min((length - written + chunk - 1) / chunk, MaxLookupEntries());
        const auto lookupBytes = static_cast<std::uint32_t>(blob::kSegmentHeader + blob::kLookupEntrySize * pieces);
        const RefNum lookup = AllocateSegment(lookupBytes);
        std::vector<std::uint8_t> entries(blob::kLookupEntrySize * pieces);
        for (std::uint32_t i = 0; i < pieces; ++i) {
            // Only the last piece can be shorter: with a chunk of 4000, a BLOB of 9000 bytes gets
            // pieces of 4000, 4000 and 1000.
            const std::uint32_t size = std::min(chunk, length - written);
            const RefNum content = AllocateSegment(static_cast<std::uint32_t>(blob::kSegmentHeader) + size);
            Page page = pager_.Write(static_cast<BlockNumber>(content / pager_.blockSize()));
            std::uint8_t* s = page.mutableData() + content % pager_.blockSize();
            s[0] = blob::kContentKind;
            StoreU32(s + blob::kSegmentLength, static_cast<std::uint32_t>(blob::kSegmentHeader) + size);
            std::memcpy(s + blob::kSegmentHeader, bytes.data() + written, size);
            StoreU64(entries.data() + blob::kLookupEntrySize * i, content);
            StoreU32(entries.data() + blob::kLookupEntrySize * i + 8, size);
            written += size;
        }
        {
            Page page = pager_.Write(static_cast<BlockNumber>(lookup / pager_.blockSize()));
            std::uint8_t* s = page.mutableData() + lookup % pager_.blockSize();
            s[0] = blob::kLookupKind;
            StoreU16(s + blob::kLookupLength, static_cast<std::uint16_t>(lookupBytes));
            StoreU64(s + blob::kNextLookup, kNoRef);
            std::memcpy(s + blob::kLookupEntries, entries.data(), entries.size());
        }
        if (IsNoRef(previousLookup)) {
            firstLookup = lookup;
        } else {
            Page page = pager_.Write(static_cast<BlockNumber>(previousLookup / pager_.blockSize()));
            StoreU64(page.mutableData() + previousLookup % pager_.blockSize() + blob::kNextLookup, lookup);
        }
        previousLookup = lookup;
    }
    Page page = pager_.Write(static_cast<BlockNumber>(header / pager_.blockSize()));
    std::uint8_t* s = page.mutableData() + header % pager_.blockSize();
    s[0] = blob::kHeaderKind;
    StoreU32(s + blob::kBlobLength, length);
    StoreI32(s + blob::kStorageMark, 0);
    StoreU64(s + blob::kFirstLookup, firstLookup);
    return header;
}

// The block of a segment of `bytes` bytes at `address`, by the address rules: a block of the
// file after block 0, the segment at 28 + 64k and inside the block.
BlockNumber BlobStore::SegmentBlock(RefNum address, std::uint32_t bytes) const {
    const std::uint64_t blockSize = pager_.blockSize();
    const std::uint64_t block = address / blockSize;
    const std::uint64_t offset = address % blockSize;
    // The order of the tests matters: the offset is known to reach the first segment before the
    // unsigned subtraction, which would wrap otherwise. With 4096-byte blocks, address 20636 gives
    // block 5 and offset 156, and 156 - 28 = 128 is two whole units.
    if (address == 0 || IsNoRef(address) || block == 0 || block >= pager_.blockCount() || offset < blob::kFirstSegment ||
        (offset - blob::kFirstSegment) % blob::kUnit != 0 || offset + bytes > blockSize)
        Damaged(address, "a segment address is not valid");
    return static_cast<BlockNumber>(block);
}

// A segment's block must be a BLOB block that knows its own number.
void BlobStore::CheckBlobBlock(RefNum address, BlockNumber block, const std::uint8_t* bytes) const {
    if (KindOfBlock(bytes) != BlockKind::Blob || LoadU32(bytes + block::kThisBlock) != block)
        Damaged(address, "a segment lies outside the BLOB blocks");
}

Page BlobStore::ReadSegmentBlock(RefNum address, std::uint32_t bytes) {
    const BlockNumber block = SegmentBlock(address, bytes);
    Page page = pager_.Read(block);
    CheckBlobBlock(address, block, page.data());
    return page;
}

// A copy of the segment's block that stays out of the cache: BLOB contents are read once and
// should not push index and data blocks out.
const std::uint8_t* BlobStore::ReadSegmentCopy(RefNum address, std::uint32_t bytes) {
    const BlockNumber block = SegmentBlock(address, bytes);
    // The pointer returned goes into scratch_, which the next call overwrites, so it holds for one
    // content segment at a time.
    scratch_.resize(pager_.blockSize());
    pager_.CopyBlock(block, scratch_.data());
    CheckBlobBlock(address, block, scratch_.data());
    return scratch_.data();
}

// Follows the lookup chain and adds up the content lengths in `total`, which is also the BLOB
// offset of the next piece. The pointer given to `visit` is good only during the call, since pages
// are released and scratch_ is reused as the walk moves on. The chain is followed to the full
// length even when `to` lies earlier, so a partial read also finds a chain that is too short.
void BlobStore::ForEachSegment(RefNum address, const SegmentVisit& visit, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t blockSize = pager_.blockSize();
    std::uint32_t length = 0;
    RefNum lookup = kNoRef;
    {
        const Page page = ReadSegmentBlock(address, blob::kSegmentHeader);
        const std::uint8_t* s = page.data() + address % blockSize;
        if (s[0] != blob::kHeaderKind) Damaged(address, "the header segment is missing");
        length = LoadU32(s + blob::kBlobLength);
        lookup = LoadU64(s + blob::kFirstLookup);
        visit({address, static_cast<std::uint32_t>(blob::kSegmentHeader)}, s, 0);
    }
    std::uint64_t total = 0;
    std::set<RefNum> seenLookups;
    while (!IsNoRef(lookup) && total < length) {
        if (!seenLookups.insert(lookup).second) Damaged(address, "its lookup segments loop");
        const Page page = ReadSegmentBlock(lookup, blob::kSegmentHeader);
        const std::uint8_t* s = page.data() + lookup % blockSize;
        const std::uint32_t bytes = LoadU16(s + blob::kLookupLength);
        // ReadSegmentBlock was asked only for the fixed header bytes, so the stored length must be
        // tested against the block end before the entries are read.
        if (s[0] != blob::kLookupKind || bytes < blob::kSegmentHeader + blob::kLookupEntrySize ||
            lookup % blockSize + bytes > blockSize || (bytes - blob::kSegmentHeader) % blob::kLookupEntrySize != 0)
            Damaged(address, "a lookup segment is not sound");
        visit({lookup, bytes}, s, 0);
        const std::uint32_t entries = static_cast<std::uint32_t>((bytes - blob::kSegmentHeader) / blob::kLookupEntrySize);
        for (std::uint32_t i = 0; i < entries && total < length; ++i) {
            const std::uint8_t* entry = s + blob::kLookupEntries + blob::kLookupEntrySize * i;
            const RefNum content = LoadU64(entry);
            const std::uint32_t size = LoadU32(entry + 8);
            if (size == 0 || size > MaxContentBytes() || total + size > length) Damaged(address, "a content length is not sound");
            // Half-open ranges overlap when each starts before the other ends. With pieces of 100
            // bytes and the range [150, 250), those at 100 and 200 are read, while those at 0 and
            // 300 are passed over without their addresses being looked at.
            if (total + size > from && total < to) {
                const std::uint8_t* c = ReadSegmentCopy(content, static_cast<std::uint32_t>(blob::kSegmentHeader) + size) + content % blockSize;
                if (c[0] != blob::kContentKind) Damaged(address, "a content segment is missing");
                visit({content, static_cast<std::uint32_t>(blob::kSegmentHeader) + size}, c, total);
            }
            total += size;
        }
        lookup = LoadU64(s + blob::kNextLookup);
    }
    if (total != length) Damaged(address, "its contents are shorter than its length");
}

std::vector<std::uint8_t> BlobStore::Read(RefNum address) {
    std::vector<std::uint8_t> bytes;
    ForEachSegment(address, [&](const Segment& segment, const std::uint8_t* s, std::uint64_t) {
        // A damaged length could ask for gigabytes: no more than the file holds is reserved.
        const std::uint64_t fileBytes = static_cast<std::uint64_t>(pager_.blockCount()) * pager_.blockSize();
        if (s[0] == blob::kHeaderKind) bytes.reserve(std::min<std::uint64_t>(LoadU32(s + blob::kBlobLength), fileBytes));
        if (s[0] == blob::kContentKind) bytes.insert(bytes.end(), s + blob::kSegmentHeader, s + segment.bytes);
    });
    return bytes;
}

std::vector<std::uint8_t> BlobStore::ReadRange(RefNum address, std::uint64_t offset, std::uint64_t length) {
    // Caps the length so that the sum cannot wrap: UINT64_MAX bytes from offset 10 give an end of
    // UINT64_MAX.
    const std::uint64_t end = offset + std::min<std::uint64_t>(length, UINT64_MAX - offset);
    std::vector<std::uint8_t> bytes;
    const auto copy = [&](const Segment& segment, const std::uint8_t* s, std::uint64_t contentOffset) {
        if (s[0] != blob::kContentKind) return;
        const std::uint64_t size = segment.bytes - blob::kSegmentHeader;
        // Positions inside this piece: for the range [150, 250), the piece at 100 with 100 bytes
        // gives 50 to 100, and the one at 200 gives 0 to 50.
        const std::uint64_t first = std::max(offset, contentOffset) - contentOffset;
        const std::uint64_t last = std::min(end, contentOffset + size) - contentOffset;
        bytes.insert(bytes.end(), s + blob::kSegmentHeader + first, s + blob::kSegmentHeader + last);
    };
    ForEachSegment(address, copy, offset, end);
    return bytes;
}

// Reads the header segment alone, so a result says nothing about whether the contents are sound.
std::uint64_t BlobStore::Length(RefNum address) {
    const Page page = ReadSegmentBlock(address, blob::kSegmentHeader);
    const std::uint8_t* s = page.data() + address % pager_.blockSize();
    if (s[0] != blob::kHeaderKind) Damaged(address, "the header segment is missing");
    return LoadU32(s + blob::kBlobLength);
}

std::vector<BlobStore::Segment> BlobStore::Segments(RefNum address) {
    std::vector<Segment> segments;
    ForEachSegment(address, [&](const Segment& segment, const std::uint8_t*, std::uint64_t) { segments.push_back(segment); });
    return segments;
}

// The full list is taken first, because clearing a lookup segment destroys the entries and the
// link needed to find the rest. A BLOB that fails the checks of the walk also raises its error
// there, before a block is changed.
void BlobStore::Delete(RefNum address) {
    const std::uint64_t blockSize = pager_.blockSize();
    for (const Segment& segment : Segments(address)) {
        const auto block = static_cast<BlockNumber>(segment.address / blockSize);
        Page page = pager_.Write(block);
        std::uint8_t* p = page.mutableData();
        std::uint8_t* s = p + segment.address % blockSize;
        const std::uint32_t units = UnitsFor(segment.bytes);
        std::memset(s, 0, static_cast<std::size_t>(units) * blob::kUnit);
        s[0] = blob::kDeletedKind;
        StoreU32(s + blob::kSegmentLength, units * static_cast<std::uint32_t>(blob::kUnit));
        const std::uint32_t live = LoadU32(p + blob::kLiveSegments);
        if (live == 0) Damaged(address, "its block counts no live segments");
        StoreU32(p + blob::kLiveSegments, live - 1);
        if (live == 1) {
            // Lets go of the page handle before the block is handed to the allocator. bumpBlock_
            // is cleared afterwards so that no new segment goes into a free block.
            page = Page();
            allocator_.Free(block);
            if (block == bumpBlock_) bumpBlock_ = kNoBlock;
        }
    }
}

}  // namespace vantrel::storage
