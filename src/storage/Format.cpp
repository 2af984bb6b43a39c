/*
 * Recognizes, labels and measures the blocks of a table file, and formats record addresses for
 * messages.
 */
#include "Format.h"

#include "Endian.h"

#include <cstring>

namespace vantrel::storage {

// Splits the address into its 32-bit halves: 0x100000020 becomes "1:32".
std::string RefNumText(RefNum ref) {
    return std::to_string(static_cast<std::uint32_t>(ref >> 32)) + ":" + std::to_string(static_cast<std::uint32_t>(ref));
}

// The signed 64-bit parameter lets a negative or oversized value arrive unchanged and simply match
// nothing.
bool IsValidBlockSize(std::int64_t size) {
    for (auto valid : kBlockSizes)
        if (size == valid) return true;
    return false;
}

std::uint32_t Log2OfBlockSize(std::int64_t size) {
    switch (size) {
        case 4096: return 12;
        case 8192: return 13;
        case 16384: return 14;
        case 32768: return 15;
        default: return 16;
    }
}

// Both index kinds share one signature, so byte 16 decides between them: 0 is the index header,
// and any other value counts as a page.
BlockKind KindOfBlock(const std::uint8_t* b) {
    auto is = [b](const std::uint8_t (&sig)[4]) { return std::memcmp(b, sig, 4) == 0; };
    if (is(signature::kFileHeader)) return BlockKind::FileHeader;
    if (is(signature::kIndex)) return b[index::kIndexBlockType] == 0 ? BlockKind::IndexHeader : BlockKind::Index;
    if (is(signature::kData)) return BlockKind::Data;
    if (is(signature::kBlob)) return BlockKind::Blob;
    if (is(signature::kStream)) return BlockKind::Stream;
    if (is(signature::kFree)) return BlockKind::Free;
    return BlockKind::Unknown;
}

void WriteSignature(std::uint8_t* block, const std::uint8_t (&sig)[4]) { std::memcpy(block, sig, 4); }

}  // namespace vantrel::storage
