// The bytes the engine writes, read back at the offsets the format fixes.
#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "storage/Endian.h"
#include "storage/Format.h"
#include "storage/Table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantrel::storage {
namespace {

using testing::TestSandbox;

// Creates tables through the engine, closes them, then loads the whole file into memory and checks
// raw bytes at fixed offsets without going through the engine's own read path. Block addresses by
// block number and At by absolute file offset, which is also what a record or BLOB reference is.
// The tests follow the file's own links: the header in block 0 leads to the dictionary, index
// header and data blocks, and from there to slots, BLOB segments and index pages. The pointers
// handed out point into the loaded string, so the FileBytes object must outlive them.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path) : bytes_(testing::ReadTextFile(path)) {}
    const std::uint8_t* Block(std::uint32_t number, std::uint32_t blockSize) const {
        // The number is widened before multiplying, since a 32-bit product would wrap at 4 GiB,
        // which is block 65536 with 64 KB blocks.
        return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + static_cast<std::size_t>(number) * blockSize;
    }
    const std::uint8_t* At(std::uint64_t offset) const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// The array type admits only four-character literals (four plus the terminator), and the
// terminator is left out of the comparison.
bool HasSignature(const std::uint8_t* block, const char (&text)[5]) { return std::memcmp(block, text, 4) == 0; }

// Record references follow rule 2: not 0, (offset in block - 32) a whole multiple of the slot.
void ExpectValidRecordRef(RefNum ref, std::uint32_t blockSize, std::uint32_t slot) {
    // A reference is a file offset, so the remainder is the place inside its block. With 4096-byte
    // blocks and a slot of 100, reference 4228 gives 132, and 132 - 32 = 100 is one whole slot.
    const std::uint64_t offset = ref % blockSize;
    EXPECT_NE(ref, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(offset - 32) % slot, 0u) << RefNumText(ref);
}

TEST(Format, FileHeaderFieldsSitAtTheirOffsets) {
    for (std::uint32_t blockSize : kBlockSizes) {
        TestSandbox sandbox;
        const auto path = sandbox.root() / "t.ff2";
        const Dictionary dictionary = testing::PeopleDictionary(blockSize);
        { Table::Create(path, dictionary, blockSize, 21500); }
        // The table returned by Create is a temporary that is gone by now, so the bytes are read
        // after it has been closed.
        const FileBytes file(path);
        const std::uint8_t* h = file.Block(0, blockSize);
        // A whole number of blocks, which makes the UsedBlocks division below exact.
        EXPECT_EQ(file.size() % blockSize, 0u);
        EXPECT_EQ(std::vector<std::uint8_t>(h, h + 4), (std::vector<std::uint8_t>{0x46, 0x46, 0x02, 0x48}));
        EXPECT_EQ(LoadI32(h + 16), static_cast<std::int32_t>(blockSize));
        // The size is stored twice, as itself and as its base-2 logarithm: 4096 goes with 12.
        EXPECT_EQ(LoadU32(h + 24), Log2OfBlockSize(blockSize));
        EXPECT_EQ(LoadU32(h + 28), file.size() / blockSize);             // UsedBlocks
        EXPECT_EQ(LoadU32(h + 36), kNoBlock);                            // FirstFreeBlock
        EXPECT_EQ(LoadI32(h + 40), 0);                                   // RecordCount
        EXPECT_EQ(LoadU32(h + 48), 0xFFFFFFFFu);                         // FirstDeletedRecord, low word
        EXPECT_EQ(LoadI32(h + 56), static_cast<std::int32_t>(dictionary.recordLength()));
        EXPECT_EQ(LoadI32(h + 60), static_cast<std::int32_t>(dictionary.slotSize()));
        // Slots per data block: 32 bytes go to the block header, and the division drops a tail too
        // short for a slot.
        EXPECT_EQ(LoadI32(h + 64), static_cast<std::int32_t>((blockSize - 32) / dictionary.slotSize()));
        EXPECT_EQ(LoadU32(h + 68), kNoBlock);                            // FirstDataBlock
        EXPECT_EQ(LoadU32(h + 72), kNoBlock);                            // LastDataBlock
        EXPECT_EQ(LoadU32(h + 80), 0xFFFFFFFFu);                         // DeletedBLOBHead
        EXPECT_EQ(LoadU32(h + 88), 0xFFFFFFFFu);                         // DeletedBLOBTail
        EXPECT_EQ(LoadU32(h + 104), 1u);                                 // SequentialIndex
        EXPECT_EQ(LoadU32(h + 120), 21500u);                             // FFVersion

        const std::uint8_t* dict = file.Block(LoadU32(h + 116), blockSize);
        EXPECT_TRUE(HasSignature(dict, "FFSH"));
        EXPECT_TRUE(std::memcmp(dict + 20, "DICT", 4) == 0);

        const std::uint32_t ihBlock = LoadU32(h + 108);
        const std::uint8_t* ih = file.Block(ihBlock, blockSize);
        EXPECT_TRUE(HasSignature(ih, "FFIH"));
        EXPECT_EQ(ih[16], 0);                                            // an index header, not a page
        EXPECT_EQ(LoadU32(ih + 8), ihBlock);                             // ThisBlock
        EXPECT_EQ(LoadU16(ih + 36), 8);                                  // row 0: reference keys
        EXPECT_EQ(ih[548], 2);                                           // row 0 flags: keys are refs
        // Rows of the index table lie side by side in arrays: key lengths start at 36 and flags at
        // 548, both with a step of 2 bytes, so row 1 is at 38 and 550.
        EXPECT_EQ(LoadU16(ih + 36 + 2), dictionary.KeyLength(1));
        EXPECT_EQ(ih[548 + 2], 1);                                       // "ByName" allows duplicates
        EXPECT_EQ(LoadU16(ih + 36 + 2 * 3), 0);                          // no fourth index
        EXPECT_EQ(LoadU32(ih + 1828), kNoBlock);                         // root of an empty index
    }
}

TEST(Format, RecordsIndexesAndBlobsFollowTheLayout) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "t.ff2";
    const std::uint32_t blockSize = 4096;
    std::vector<RefNum> refs;
    std::vector<std::uint8_t> memo(10000);
    // The pattern repeats only every 256 bytes (index 37 gives 259, stored as 3), so content taken
    // from a wrong nearby offset does not match.
    for (std::size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<std::uint8_t>(i * 7);
    {
        auto table = Table::Create(path, testing::PeopleDictionary(), blockSize);
        table->BeginTransaction();
        for (int i = 0; i < 2000; ++i) {
            // Only 97 different names for 2000 records, so each name occurs 20 or 21 times and the
            // name index has to hold duplicates.
            RecordBuffer record = testing::Person(table->dictionary(), i, "Name " + std::to_string(i % 97));
            refs.push_back(table->Insert(record, i == 5 ? BlobValues{{5, memo}} : BlobValues{}));
        }
        table->Commit();
    }
    const Dictionary dictionary = testing::PeopleDictionary();
    const std::uint32_t slot = dictionary.slotSize();
    const FileBytes file(path);
    const std::uint8_t* h = file.Block(0, blockSize);
    EXPECT_EQ(LoadI32(h + 40), 2000);

    // Data blocks: header fields and the slot of record 5 with its BLOB address.
    const std::uint8_t* first = file.Block(LoadU32(h + 68), blockSize);
    EXPECT_TRUE(HasSignature(first, "FFDH"));
    EXPECT_EQ(LoadI32(first + 16), LoadI32(h + 64));
    EXPECT_EQ(LoadI32(first + 20), static_cast<std::int32_t>(dictionary.recordLength()));
    EXPECT_EQ(LoadU32(first + 28), kNoBlock);  // PrevDataBlock of the first block
    for (RefNum ref : refs) ExpectValidRecordRef(ref, blockSize, slot);
    const std::uint8_t* slot5 = file.At(refs[5]);
    EXPECT_NE(slot5[0], 0xFF);
    EXPECT_EQ(LoadU32(slot5 + 1), 5u);  // field Id, first in the record
    // The record stores the 8-byte file address of the BLOB, not its content. The extra 1 skips
    // the slot's leading byte, which comes before the record.
    const RefNum blobAddress = LoadU64(slot5 + 1 + dictionary.fieldOffset(5));

    // BLOB segments: 64-byte units from offset 28, header 'H' with the length and lookup.
    EXPECT_EQ((blobAddress % blockSize - 28) % 64, 0u);
    EXPECT_TRUE(HasSignature(file.Block(static_cast<std::uint32_t>(blobAddress / blockSize), blockSize), "FFBH"));
    const std::uint8_t* header = file.At(blobAddress);
    EXPECT_EQ(header[0], 'H');
    EXPECT_EQ(LoadU32(header + 4), memo.size());
    const RefNum lookup = LoadU64(header + 12);
    EXPECT_EQ((lookup % blockSize - 28) % 64, 0u);
    const std::uint8_t* lookupSegment = file.At(lookup);
    std::uint64_t total = 0;
    // The segment length at offset 2 includes its 20-byte header, and each entry takes 12 bytes:
    // an 8-byte address and a 4-byte length. A length of 44 gives (44 - 20) / 12 = 2 entries.
    const std::uint32_t entries = (LoadU16(lookupSegment + 2) - 20u) / 12u;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const RefNum content = LoadU64(lookupSegment + 20 + 12 * i);
        const std::uint32_t length = LoadU32(lookupSegment + 20 + 12 * i + 8);
        EXPECT_EQ((content % blockSize - 28) % 64, 0u);
        EXPECT_EQ(file.At(content)[0], 'C');
        // Content also starts after a 20-byte header. The running total is the position in memo
        // where this segment's bytes belong, so the entries must be in content order.
        EXPECT_EQ(std::memcmp(file.At(content) + 20, memo.data() + total, length), 0);
        total += length;
    }
    // Without this, a lookup list that ends too early would pass, since the loop checks only the
    // entries it finds.
    EXPECT_EQ(total, memo.size());

    // Index pages: 2000 keys need internal pages; leaf RefNums at 36 + 8k, internal children at
    // 36 + 4k and RefNums at 36 + 4 * MaxKeyCount + 8k.
    const std::uint8_t* ih = file.Block(LoadU32(h + 108), blockSize);
    // Key counts and roots take 4 bytes per index, hence the + 4 for index 1. Duplicate names
    // still count one key per record.
    EXPECT_EQ(LoadI32(ih + 804 + 4), 2000);  // key count of index 1
    const std::uint8_t* root = file.Block(LoadU32(ih + 1828 + 4), blockSize);
    EXPECT_TRUE(HasSignature(root, "FFIH"));
    EXPECT_NE(root[16], 0);
    EXPECT_EQ(root[17], 0);  // internal
    EXPECT_GT(root[18], 0);  // level
    EXPECT_EQ(LoadU16(root + 20), 1);
    // The references start after room for the maximum number of children, not after those in use.
    // With a maximum of 100, entry 2 has its child at 44 and its reference at 36 + 400 + 16 = 452.
    const std::uint32_t max = LoadU32(root + 28);
    for (std::uint32_t k = 0; k < LoadU32(root + 24); ++k) {
        const std::uint8_t* child = file.Block(LoadU32(root + 36 + 4 * k), blockSize);
        EXPECT_TRUE(HasSignature(child, "FFIH"));
        ExpectValidRecordRef(LoadU64(root + 36 + 4 * max + 8 * k), blockSize, slot);
    }
    // The leftmost child stands outside the child array, so a page with n keys has n + 1 children
    // and the loop above does not reach this one.
    const std::uint8_t* leftmost = file.Block(LoadU32(root + 32), blockSize);  // PrevPageRef
    EXPECT_NE(leftmost[17], 0);                                                  // a leaf
    // A leaf has no child array, so its references begin directly at 36.
    for (std::uint32_t k = 0; k < LoadU32(leftmost + 24); ++k) ExpectValidRecordRef(LoadU64(leftmost + 36 + 8 * k), blockSize, slot);
}

TEST(Format, BlockKindsFollowSignatureAndByte16) {
    std::uint8_t block[32] = {};
    std::memcpy(block, "FFIH", 4);
    EXPECT_EQ(KindOfBlock(block), BlockKind::IndexHeader);
    // Byte 16 alone separates an index page from an index header, as both carry the same
    // signature.
    block[16] = 1;
    EXPECT_EQ(KindOfBlock(block), BlockKind::Index);
    // Byte 16 is still 1 here and in the next case, which shows that it has no say under other
    // signatures.
    std::memcpy(block, "DEAD", 4);
    EXPECT_EQ(KindOfBlock(block), BlockKind::Free);
    std::memset(block, 0, 4);
    EXPECT_EQ(KindOfBlock(block), BlockKind::Unknown);
    EXPECT_EQ(RefNumText((std::uint64_t{0} << 32) | 4128), "0:4128");
    // 12288 is a multiple of 4096 but not a power of two.
    EXPECT_FALSE(IsValidBlockSize(12288));
}

}  // namespace
}  // namespace vantrel::storage
