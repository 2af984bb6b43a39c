// The rules that decide whether a reference found in a table file may be followed: record
// RefNums (index keys, the deleted record chain), BLOB segment addresses, and the signature of
// the block a reference leads to. Pure functions; the checks of every block kind share them.
#pragma once

#include "BlockFile.h"
#include "storage/Format.h"

#include <cstdint>
#include <cstring>

namespace vantrel::repair {

inline std::uint32_t HighWord(RefNum ref) { return static_cast<std::uint32_t>(ref >> 32); }
inline std::uint32_t LowWord(RefNum ref) { return static_cast<std::uint32_t>(ref); }
inline bool IsNoneRef(RefNum ref) { return LowWord(ref) == 0xFFFFFFFF; }

inline std::uint64_t BlockOfRef(RefNum ref, std::uint32_t log2BlockSize) { return ref >> log2BlockSize; }
inline std::uint32_t OffsetOfRef(RefNum ref, std::uint32_t log2BlockSize) {
    return static_cast<std::uint32_t>(ref - ((ref >> log2BlockSize) << log2BlockSize));
}

// A record RefNum addresses the start of a slot: not 0, at least 32 bytes into its block (past
// the data block header) and a whole number of slots from there. A slot size of 0 or less
// makes every RefNum invalid.
inline bool IsValidRecordRef(RefNum ref, std::uint32_t log2BlockSize, std::int32_t slotSize) {
    if (ref == 0 || slotSize <= 0) return false;
    const std::uint32_t offset = OffsetOfRef(ref, log2BlockSize);
    return offset >= storage::data::kSlots && (offset - storage::data::kSlots) % static_cast<std::uint32_t>(slotSize) == 0;
}

// A BLOB segment address: not 0, at the start of a 64-byte unit from offset 28 of its block.
inline bool IsValidBlobAddress(RefNum ref, std::uint32_t log2BlockSize) {
    if (ref == 0) return false;
    const std::uint32_t offset = OffsetOfRef(ref, log2BlockSize);
    return offset >= storage::blob::kFirstSegment && (offset - storage::blob::kFirstSegment) % storage::blob::kUnit == 0;
}

inline bool HasSignature(const std::uint8_t* block, const std::uint8_t (&signature)[4]) {
    return std::memcmp(block, signature, 4) == 0;
}

// True when `block` can be read and starts with `signature`.
inline bool BlockHasSignature(BlockFile& file, std::uint64_t block, const std::uint8_t (&signature)[4]) {
    if (block >= file.blockCount()) return false;
    const std::optional<std::uint32_t> found = file.Signature(static_cast<BlockNumber>(block));
    return found && std::memcmp(&*found, signature, 4) == 0;
}

}  // namespace vantrel::repair
