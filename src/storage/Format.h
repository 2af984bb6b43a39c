// The table file format: fixed-size blocks, block 0 the file header. Every constant here is a
// byte of the format; docs/table-format.md describes each structure field by field.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::storage {

using BlockNumber = std::uint32_t;
inline constexpr BlockNumber kNoBlock = 0xFFFFFFFF;

// A record or BLOB address: a byte offset from the start of the file. Stored as two 4-byte
// words, low word first; a low word of 0xFFFFFFFF means none.
using RefNum = std::uint64_t;
inline constexpr RefNum kNoRef = 0xFFFFFFFFFFFFFFFFull;
inline bool IsNoRef(RefNum ref) { return static_cast<std::uint32_t>(ref) == 0xFFFFFFFF; }
// "high:low", as messages show a RefNum.
std::string RefNumText(RefNum ref);

inline constexpr std::uint32_t kBlockSizes[] = {4096, 8192, 16384, 32768, 65536};
inline constexpr std::uint32_t kMinBlockSize = 4096;
bool IsValidBlockSize(std::int64_t size);
// 12..16 for the valid sizes (16 for any other value, which callers exclude first).
std::uint32_t Log2OfBlockSize(std::int64_t size);

// Versions are 10000 times the version number: 21500 is 2.15.
inline constexpr std::uint32_t kMinReadVersion = 20000;
inline constexpr std::uint32_t kMaxReadVersion = 29999;
inline constexpr std::uint32_t kMinOutputVersion = 21000;
inline constexpr std::uint32_t kMaxOutputVersion = 21500;
inline constexpr std::uint32_t kDefaultOutputVersion = 21500;

enum class BlockKind : std::uint8_t { Unknown = 0, FileHeader, IndexHeader, Data, Index, Blob, Stream, Free };

namespace signature {
inline constexpr std::uint8_t kFileHeader[4] = {'F', 'F', 0x02, 'H'};
inline constexpr std::uint8_t kIndex[4] = {'F', 'F', 'I', 'H'};
inline constexpr std::uint8_t kData[4] = {'F', 'F', 'D', 'H'};
inline constexpr std::uint8_t kBlob[4] = {'F', 'F', 'B', 'H'};
inline constexpr std::uint8_t kStream[4] = {'F', 'F', 'S', 'H'};
inline constexpr std::uint8_t kFree[4] = {'D', 'E', 'A', 'D'};
inline constexpr std::uint8_t kDictStreamType[4] = {'D', 'I', 'C', 'T'};
}  // namespace signature

// The kind of a block from its first 17 bytes (the two index kinds differ in byte 16).
BlockKind KindOfBlock(const std::uint8_t* block);
void WriteSignature(std::uint8_t* block, const std::uint8_t (&sig)[4]);

// Common block header, every block.
namespace block {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kNextBlock = 4;
inline constexpr std::size_t kThisBlock = 8;
inline constexpr std::size_t kLsn = 12;
inline constexpr std::size_t kHeaderSize = 16;
}  // namespace block

// File header block (block 0).
namespace header {
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kEncrypted = 20;
inline constexpr std::size_t kLog2BlockSize = 24;
inline constexpr std::size_t kUsedBlocks = 28;
inline constexpr std::size_t kAvailableBlocks = 32;
inline constexpr std::size_t kFirstFreeBlock = 36;
inline constexpr std::size_t kRecordCount = 40;
inline constexpr std::size_t kDeletedRecordCount = 44;
inline constexpr std::size_t kFirstDeletedRecord = 48;
inline constexpr std::size_t kRecordLength = 56;
inline constexpr std::size_t kRecordLengthPlusTrailer = 60;
inline constexpr std::size_t kRecordsPerBlock = 64;
inline constexpr std::size_t kFirstDataBlock = 68;
inline constexpr std::size_t kLastDataBlock = 72;
inline constexpr std::size_t kBlobCount = 76;
inline constexpr std::size_t kDeletedBlobHead = 80;
inline constexpr std::size_t kDeletedBlobTail = 88;
inline constexpr std::size_t kLastAutoincValue = 96;
inline constexpr std::size_t kIndexCount = 100;
inline constexpr std::size_t kSequentialIndex = 104;
inline constexpr std::size_t kIndexHeaderBlockNum = 108;
inline constexpr std::size_t kFieldCount = 112;
inline constexpr std::size_t kDataDictBlockNum = 116;
inline constexpr std::size_t kFFVersion = 120;
inline constexpr std::size_t kEnd = 124;
}  // namespace header

// Stream blocks (the data dictionary).
namespace stream {
inline constexpr std::size_t kNextStreamBlock = 16;
inline constexpr std::size_t kStreamType = 20;
inline constexpr std::size_t kStreamLength = 24;
inline constexpr std::size_t kOwningStream = 28;
inline constexpr std::size_t kData = 32;
}  // namespace stream

// Data blocks.
namespace data {
inline constexpr std::size_t kRecordCount = 16;
inline constexpr std::size_t kRecordLength = 20;
inline constexpr std::size_t kNextDataBlock = 24;
inline constexpr std::size_t kPrevDataBlock = 28;
inline constexpr std::size_t kSlots = 32;
inline constexpr std::uint8_t kDeletedSlot = 0xFF;
inline constexpr std::uint8_t kActiveSlot = 0x00;
}  // namespace data

// The record slots a data block holds (the header's RecordsPerBlock).
inline constexpr std::uint32_t SlotsPerDataBlock(std::uint32_t blockSize, std::uint32_t slotSize) {
    return static_cast<std::uint32_t>((blockSize - data::kSlots) / slotSize);
}

// Index header block and B-tree pages.
namespace index {
inline constexpr std::size_t kIndexBlockType = 16;  // 0 header, 1 page
inline constexpr std::size_t kIsLeafPage = 17;
inline constexpr std::size_t kNodeLevel = 18;
inline constexpr std::size_t kKeysAreRefs = 19;
inline constexpr std::size_t kIndexNumber = 20;
inline constexpr std::size_t kKeyLength = 22;
inline constexpr std::size_t kKeyCount = 24;
inline constexpr std::size_t kMaxKeyCount = 28;
inline constexpr std::size_t kPrevPageRef = 32;
inline constexpr std::size_t kEntries = 36;
inline constexpr std::size_t kMaxIndexes = 256;
// Row tables of the index header block.
inline constexpr std::size_t kRowKeyLength = 36;    // 256 x u16
inline constexpr std::size_t kRowFlags = 548;       // 256 x u8
inline constexpr std::size_t kRowKeyCount = 804;    // 256 x i32
inline constexpr std::size_t kRowRootPage = 1828;   // 256 x u32
inline constexpr std::size_t kRowPageCount = 2852;  // 256 x i32
inline constexpr std::uint8_t kFlagAllowsDuplicates = 1;
inline constexpr std::uint8_t kFlagKeysAreRefs = 2;
}  // namespace index

// BLOB blocks hold segments in 64-byte units from offset 28.
namespace blob {
inline constexpr std::size_t kUnitsUsed = 16;      // engine's own: units handed out in this block
inline constexpr std::size_t kLiveSegments = 20;   // engine's own: segments not yet deleted
inline constexpr std::size_t kFirstSegment = 28;
inline constexpr std::size_t kUnit = 64;
inline constexpr std::size_t kSegmentHeader = 20;
inline constexpr std::uint8_t kHeaderKind = 'H';
inline constexpr std::uint8_t kLookupKind = 'L';
inline constexpr std::uint8_t kContentKind = 'C';
inline constexpr std::uint8_t kDeletedKind = 'D';
// Header segment fields.
inline constexpr std::size_t kBlobLength = 4;
inline constexpr std::size_t kStorageMark = 8;
inline constexpr std::size_t kFirstLookup = 12;
// Lookup segment fields.
inline constexpr std::size_t kLookupLength = 2;
inline constexpr std::size_t kNextLookup = 12;
inline constexpr std::size_t kLookupEntries = 20;
inline constexpr std::size_t kLookupEntrySize = 12;
// Content and deleted segment field: segment length in bytes (engine's own).
inline constexpr std::size_t kSegmentLength = 4;
}  // namespace blob

}  // namespace vantrel::storage
