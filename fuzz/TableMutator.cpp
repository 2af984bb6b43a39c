// A mutator that knows the table layout. Byte flips alone rarely turn a block number into another
// valid one or survive the dictionary's checksum, so some mutations work on whole words and
// blocks: a field set to a value that names a block or a slot of the file, a block copied over
// another, the file cut at a block boundary; and the dictionary's checksum is often made right
// again so that damage behind it reaches the rest of the engine.
#include "storage/Checksum.h"
#include "storage/Endian.h"
#include "storage/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace vantrel::storage;
using Random = std::minstd_rand;

std::uint32_t Pick(Random& random, std::uint32_t count) { return count == 0 ? 0 : static_cast<std::uint32_t>(random() % count); }

std::size_t BlockSizeOf(const std::uint8_t* data, std::size_t size) {
    if (size >= kMinBlockSize) {
        const std::int32_t blockSize = static_cast<std::int32_t>(LoadU32(data + header::kBlockSize));
        if (IsValidBlockSize(blockSize)) return static_cast<std::size_t>(blockSize);
    }
    return kMinBlockSize;
}

// A value that means something in this file: a block, a record slot, a BLOB segment, an edge.
std::uint32_t MeaningfulValue(Random& random, std::uint32_t blocks, std::uint32_t blockSize, std::uint32_t old) {
    const std::uint32_t block = Pick(random, blocks + 1);
    switch (Pick(random, 8)) {
        case 0: return 0;
        case 1: return kNoBlock;
        case 2: return block;
        case 3: return block * blockSize + static_cast<std::uint32_t>(data::kSlots) + Pick(random, 32) * Pick(random, 300);
        case 4: return block * blockSize + static_cast<std::uint32_t>(blob::kFirstSegment + blob::kUnit * Pick(random, 64));
        case 5: return old + 1;
        case 6: return old - 1;
        default: return 1u << Pick(random, 32);
    }
}

void SetWord(Random& random, std::uint8_t* data, std::size_t size, std::size_t blockSize) {
    const auto blocks = static_cast<std::uint32_t>(size / blockSize);
    if (blocks == 0) return;
    // Most fields sit in the first bytes of a block; slots and entries lie further in.
    const std::size_t span = random() % 2 != 0 ? 128 : blockSize;
    std::uint8_t* word = data + Pick(random, blocks) * blockSize + 4 * Pick(random, static_cast<std::uint32_t>(span / 4));
    StoreU32(word, MeaningfulValue(random, blocks, static_cast<std::uint32_t>(blockSize), LoadU32(word)));
}

void CopyBlock(Random& random, std::uint8_t* data, std::size_t size, std::size_t blockSize) {
    const auto blocks = static_cast<std::uint32_t>(size / blockSize);
    if (blocks < 2) return;
    std::memcpy(data + Pick(random, blocks) * blockSize, data + Pick(random, blocks) * blockSize, blockSize);
}

std::size_t CutAtBlock(Random& random, std::size_t size, std::size_t blockSize) {
    const auto blocks = static_cast<std::uint32_t>(size / blockSize);
    if (blocks < 2) return size;
    return (1 + Pick(random, blocks - 1)) * blockSize + (random() % 4 == 0 ? Pick(random, 64) : 0);
}

// The dictionary of a seed fits one stream block; its last four bytes are a CRC-32 of the rest.
void FixDictionaryChecksum(std::uint8_t* data, std::size_t size, std::size_t blockSize) {
    if (size < kMinBlockSize) return;
    const std::uint64_t block = LoadU32(data + header::kDataDictBlockNum);
    if (block == 0 || (block + 1) * blockSize > size) return;
    std::uint8_t* stream = data + block * blockSize;
    const std::uint32_t length = LoadU32(stream + stream::kStreamLength);
    if (length < 8 || length > blockSize - stream::kData) return;
    std::uint8_t* bytes = stream + stream::kData;
    StoreU32(bytes + length - 4, Crc32(bytes, length - 4));
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    Random random(seed);
    const std::size_t blockSize = BlockSizeOf(data, size);
    switch (Pick(random, 8)) {
        case 0:
        case 1: SetWord(random, data, size, blockSize); break;
        case 2: CopyBlock(random, data, size, blockSize); break;
        case 3: size = CutAtBlock(random, size, blockSize); break;
        default: size = LLVMFuzzerMutate(data, size, maxSize);
    }
    if (Pick(random, 2) == 0) FixDictionaryChecksum(data, size, blockSize);
    return size;
}
