// Damaged table files, one damage at a time at a known place of a sound table made by the
// engine: verification must report the damage with its code and exact text, the repair must
// report its fix, and after a repair of damage of classes 1 and 2 the file verifies clean and
// every record that was not itself damaged is still there with the same values and BLOBs.
#include "RepairFixtures.h"
#include "TestSandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace vantrel::testing {
namespace {

using namespace vantrel::storage;
namespace h = storage::header;
namespace ix = storage::index;
using storage::data::kNextDataBlock;
using storage::data::kPrevDataBlock;

// Sentences searched for inside the verdict of the verification. They sum up all errors found, so
// a damage that sets off further checks can give kMixed although its own code needs a pack.
constexpr const char* kInPlace = "All errors can be successfully repaired without packing the file.";
constexpr const char* kPack = "The errors in the file require the file to be packed.";
constexpr const char* kMixed = "Some of the errors can be manually repaired but other errors require the file to be packed.";

// What one damage must lead to. The error text is matched whole; an empty fix means that no fix
// line is asked for, which does not stop a repair from packing the table.
struct Expected {
    int code = 0;
    std::string error;
    std::string fix;                     // empty: no fix in place
    const char* verdict = kPack;         // the sentence the verification's verdict gives
    std::vector<std::int64_t> damaged;   // Ids of records whose own bytes were damaged
};

// Numbers are printed as signed 32-bit values, as in the messages, so kNoBlock would read -1.
std::string N(std::uint64_t value) { return std::to_string(static_cast<std::int32_t>(value)); }
// A reference is shown as its high and low 32 bits: address 4125 becomes "0:4125".
std::string Ref(RefNum ref) { return N(ref >> 32) + ":" + N(ref & 0xFFFFFFFFu); }

// Follows the next links from the header's first data block, giving an empty list if the header
// names none. The block count bounds the walk, so a loop ends. The links are not checked against
// the file's size, so call this before damaging them.
std::vector<BlockNumber> DataChain(const File& f) {
    std::vector<BlockNumber> chain;
    for (BlockNumber b = HeaderU32(f, h::kFirstDataBlock); b != kNoBlock && chain.size() < BlockCount(f);
         b = LoadU32(f.data() + std::uint64_t{b} * GoodTable::kBlockSize + kNextDataBlock))
        chain.push_back(b);
    return chain;
}

// A reference is a byte address in the file: 8224 lies in block 2 at offset 32, since 8224 = 2 *
// 4096 + 32.
BlockNumber BlockOf(RefNum ref) { return static_cast<BlockNumber>(ref / GoodTable::kBlockSize); }
// The first slot starts 32 bytes into the block, so an offset of 32 gives slot 0 and 32 + 3 *
// slotSize gives slot 3.
std::string SlotOf(const GoodTable& g, RefNum ref) { return N((ref % GoodTable::kBlockSize - 32) / g.slotSize); }
// Reads the address from the BLOB's own header, so the result follows any damage already done
// there; callers fetch it before they overwrite it.
RefNum FirstLookup(File& f, RefNum blob) { return LoadU64(At(f, blob) + storage::blob::kFirstLookup); }
// Goes one step further: BLOB header, first lookup segment, then the first entry in it.
RefNum FirstContent(File& f, RefNum blob) { return LoadU64(At(f, FirstLookup(f, blob)) + storage::blob::kLookupEntries); }
// One byte comes before the fields of a record, hence the + 1. The result points at the 8-byte
// reference to the Notes BLOB, not at the BLOB.
std::uint8_t* NotesOf(File& f, const GoodTable& g, RefNum record) { return At(f, record + 1 + g.notesOffset); }
std::string RecordCountText(const File& f) { return N(HeaderU32(f, h::kRecordCount)); }

// The BLOB error text and its fix for the Notes BLOB of the record `ref` with Id `id`.
Expected BlobFinding(const GoodTable& g, int code, RefNum address, RefNum ref, int id, bool bracketed = true) {
    // The brackets vary in the error text only; the fix text below has them in either case.
    const std::string key = bracketed ? "[Id: " + std::to_string(id) + "]" : "Id: " + std::to_string(id);
    // Codes 34 and 36 give the record number without the "(base 0)" note.
    const std::string base0 = code == 34 || code == 36 ? "" : " (base 0)";
    // Any code not listed falls through to the header signature text, which serves code 40.
    const char* what = code == 34   ? "The BLOB is marked as deleted"
                       : code == 36 ? "A content segment has an invalid signature"
                       : code == 37 ? "Invalid BLOB reference number"
                       : code == 38 ? "Invalid BLOB lookup segment reference number"
                       : code == 39 ? "Invalid BLOB content segment reference number"
                                    : "Invalid BLOB header signature";
    Expected e;
    // The address is the reference as the record holds it, so it can be a damaged one, while ref
    // locates the record itself.
    e.code = code;
    e.error = std::string(what) + " (BLOB field \"Notes\", BLOB refnum " + Ref(address) + ", key fields: " + key + ", record " +
              SlotOf(g, ref) + base0 + " of data block " + N(BlockOf(ref)) + ")";
    e.fix = "BLOB reference set to null (field \"Notes\", key fields: [Id: " + std::to_string(id) + "], record " + SlotOf(g, ref) +
            " of data block " + N(BlockOf(ref)) + ").";
    // Listing the id excuses the record's BLOBs from the final comparison, because the fix sets
    // the reference to null; its fields must still match.
    e.damaged = {id};
    return e;
}

// A named damage. The function changes the bytes in place and returns what must be reported, built
// from the same bytes.
struct Corruption {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing and work only from the
    // file and the good table. Values of the sound file that a text needs must be read before they
    // are overwritten.
    Expected (*apply)(File& f, const GoodTable& g);
};

// Makes GoogleTest print the name of the damage instead of the bytes of the struct.
void PrintTo(const Corruption& c, std::ostream* out) { *out << c.name; }

// Each entry damages one place or one small set of links. Block numbers and counts in the texts
// mostly come from the file, so they follow the good table's layout if that changes.
const Corruption kCorruptions[] = {
    {"UnknownBlockType",
     [](File& f, const GoodTable&) {
         // Takes the second block of the free chain, so the header's own reference to the first
         // free block stays good.
         const BlockNumber second = LoadU32(BlockAt(f, HeaderU32(f, h::kFirstFreeBlock)) + storage::block::kNextBlock);
         // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
         // function that returns one.
         EXPECT_NE(second, kNoBlock) << "the good table needs two free blocks";
         std::memcpy(BlockAt(f, second), "XXXX", 4);
         return Expected{1, "Unknown block type: 1482184792.", "Block " + N(second) + " marked as a free block", kInPlace, {}};
     }},
    {"NextBlockBeyondTheFile",
     [](File& f, const GoodTable&) {
         // The last block is BlockCount - 1, so this number lies past the end of the file.
         StoreU32(BlockAt(f, HeaderU32(f, h::kFirstFreeBlock)) + storage::block::kNextBlock, BlockCount(f) + 5);
         return Expected{2, "Invalid block reference, Next Block points to block " + N(BlockCount(f) + 5) + ".", "", kPack, {}};
     }},
    {"DictionaryOfAnotherStreamType",
     [](File& f, const GoodTable&) {
         // Only the stream type changes; the block's own type stays as it was, so the fault found
         // is in what the header's dictionary reference leads to.
         std::memcpy(BlockAt(f, HeaderU32(f, h::kDataDictBlockNum)) + storage::stream::kStreamType, "XXXX", 4);
         return Expected{3, "Invalid block reference, DataDict points to block 1.", "", kPack, {}};
     }},
    // The BLOBs in a block whose ThisBlock alone is wrong are kept.
    {"BlobBlockWithWrongThisBlock",
     [](File& f, const GoodTable& g) {
         const BlockNumber b = BlockOf(g.smallBlob);
         StoreU32(BlockAt(f, b) + storage::block::kThisBlock, b + 1000);
         return Expected{4, "Invalid internal block number. Should be " + N(b) + " but is set to " + N(b + 1000) + ".",
                         "ThisBlock set to value " + N(b) + ".", kInPlace, {}};
     }},
    {"WrongThisBlock",
     [](File& f, const GoodTable&) {
         const BlockNumber b = HeaderU32(f, h::kFirstDataBlock);
         StoreU32(BlockAt(f, b) + storage::block::kThisBlock, 9999);
         return Expected{4, "Invalid internal block number. Should be " + N(b) + " but is set to 9999.",
                         "ThisBlock set to value " + N(b) + ".", kInPlace, {}};
     }},
    {"InvalidBlockSize",
     [](File& f, const GoodTable&) {
         // 12288 is a multiple of 4096 but not a power of two.
         StoreU32(At(f, h::kBlockSize), 12288);
         return Expected{5, "Invalid block size: 12288.", "", kPack, {}};
     }},
    {"NoDataDictionary",
     [](File& f, const GoodTable&) {
         StoreU32(At(f, h::kDataDictBlockNum), kNoBlock);
         return Expected{6, "File header DataDictBlockNum does not point to a data dictionary.", "", kPack, {}};
     }},
    {"InvalidDeletedBlobHead",
     [](File& f, const GoodTable&) {
         // 29 bytes into block 1; the text shows the address as high and low half, 0:4125.
         StoreU64(At(f, h::kDeletedBlobHead), 4096 + 29);
         return Expected{7, "Invalid Deleted BLOB head, value: 0:4125.", "", kPack, {}};
     }},
    {"InvalidFirstDeletedRecord",
     [](File& f, const GoodTable& g) {
         // One byte past the start of a record slot, so the block is right and only the position
         // in it is wrong.
         StoreU64(At(f, h::kFirstDeletedRecord), g.activeRecord + 1);
         return Expected{7, "Invalid First Deleted Record, value: " + Ref(g.activeRecord + 1) + ".", "", kPack, {}};
     }},
    {"RecordsPerBlockOfTheHeaderDamaged",
     [](File& f, const GoodTable&) {
         const std::uint32_t perBlock = HeaderU32(f, h::kRecordsPerBlock);
         // The data blocks keep the old number and now disagree with the header. The mixed verdict
         // requires that errors repairable in place are reported beside this one.
         StoreU32(At(f, h::kRecordsPerBlock), perBlock - 1);
         return Expected{7, "Invalid Records per block, value: 0:" + N(perBlock - 1) + ".", "", kMixed, {}};
     }},
    {"NoFirstDataBlock",
     [](File& f, const GoodTable&) {
         // Only the header's pointer is lost; the data blocks and their links stay, so the repair
         // must still bring back every record.
         StoreU32(At(f, h::kFirstDataBlock), kNoBlock);
         return Expected{8, "Record count is " + RecordCountText(f) + " but FirstDataBlock does not point to a data block.", "", kMixed, {}};
     }},
    {"FirstDataBlockNotData",
     [](File& f, const GoodTable&) {
         // The index header is a real block of the wrong kind, which separates this case from a
         // reference beyond the file.
         const BlockNumber ih = HeaderU32(f, h::kIndexHeaderBlockNum);
         StoreU32(At(f, h::kFirstDataBlock), ih);
         return Expected{9, "Invalid block reference, FirstDataBlock points to non-data block " + N(ih) + ".", "", kMixed, {}};
     }},
    {"FirstFreeBlockActive",
     [](File& f, const GoodTable&) {
         const BlockNumber data = HeaderU32(f, h::kFirstDataBlock);
         StoreU32(At(f, h::kFirstFreeBlock), data);
         return Expected{10, "Invalid block reference, FirstFreeBlock points to active block " + N(data) + ".", "", kPack, {}};
     }},
    {"SequentialIndexFlag",
     [](File& f, const GoodTable&) {
         StoreU32(At(f, h::kSequentialIndex), 0);
         return Expected{11, "Invalid sequential access index flag in file header, value: 0.", "Sequential index flag set to value 1.",
                         kInPlace, {}};
     }},
    {"IndexHeaderNotIndex",
     [](File& f, const GoodTable&) {
         const BlockNumber data = HeaderU32(f, h::kFirstDataBlock);
         StoreU32(At(f, h::kIndexHeaderBlockNum), data);
         return Expected{12, "Invalid block reference, IndexHeaderBlockNum points to non-index block " + N(data) + ".", "", kPack, {}};
     }},
    {"NoLastDataBlock",
     [](File& f, const GoodTable&) {
         StoreU32(At(f, h::kLastDataBlock), kNoBlock);
         return Expected{13, "Record count is " + RecordCountText(f) + " but LastDataBlock does not point to a data block.", "", kPack, {}};
     }},
    {"LastDataBlockNotData",
     [](File& f, const GoodTable&) {
         // Read before the overwrite, because the fix must name the block that was there.
         const BlockNumber last = HeaderU32(f, h::kLastDataBlock);
         const BlockNumber ih = HeaderU32(f, h::kIndexHeaderBlockNum);
         StoreU32(At(f, h::kLastDataBlock), ih);
         // This code has a fix text and still needs a pack, so both are expected.
         return Expected{14, "Invalid block reference, LastDataBlock points to non-data block " + N(ih),
                         "Last Data Block set to value " + N(last) + ".", kPack, {}};
     }},
    {"WrongLog2BlockSize",
     [](File& f, const GoodTable&) {
         // 4096 is 2 to the power 12, so 13 would belong to blocks of 8192 bytes.
         StoreU32(At(f, h::kLog2BlockSize), 13);
         return Expected{15, "Invalid Log2 block size. For block size 4096, expected 12 but actual value is 13.",
                         "Log 2 block size set to value 12.", kInPlace, {}};
     }},
    {"WrongUsedBlocks",
     [](File& f, const GoodTable&) {
         // The right value is the number of blocks in the whole file, free ones included.
         StoreU32(At(f, h::kUsedBlocks), BlockCount(f) + 3);
         return Expected{16, "Invalid Used Blocks count. Calculated as " + N(BlockCount(f)) + " but actual value is " + N(BlockCount(f) + 3) + ".",
                         "Used block count set to value " + N(BlockCount(f)) + ".", kInPlace, {}};
     }},
    {"IndexHeaderHasARowTooMany",
     [](File& f, const GoodTable&) {
         // The last two arguments are the row and the width of the value in bytes. Rows count from
         // 0, so row 3 is a fourth one, and a key length other than zero makes it count as used.
         StoreU16(IndexRow(f, ix::kRowKeyLength, 3, 2), 5);
         return Expected{17, "Index header contains 4 rows but there are 3 indices in the dictionary.", "", kPack, {}};
     }},
    {"IndexRowKeyLength",
     [](File& f, const GoodTable&) {
         StoreU16(IndexRow(f, ix::kRowKeyLength, 1, 2), 6);
         return Expected{18, "Index header row 1 specifies key length of 6 but dictionary specifies key length of 5", "", kPack, {}};
     }},
    {"IndexRowKeyCount",
     [](File& f, const GoodTable&) {
         const std::uint32_t records = HeaderU32(f, h::kRecordCount);
         // Each record has one key in the index, so a single key too many is enough to be
         // reported.
         StoreU32(IndexRow(f, ix::kRowKeyCount, 1, 4), records + 1);
         return Expected{19, "Index header row 1 specifies the index contains " + N(records + 1) + " keys but there are " + N(records) +
                                 " records in the table.", "", kPack, {}};
     }},
    {"IndexRowWithoutRoot",
     [](File& f, const GoodTable&) {
         StoreU32(IndexRow(f, ix::kRowRootPage, 1, 4), kNoBlock);
         return Expected{20, "No root page specified for row 1 of index header", "", kPack, {}};
     }},
    {"IndexRootNotIndex",
     [](File& f, const GoodTable&) {
         StoreU32(IndexRow(f, ix::kRowRootPage, 1, 4), HeaderU32(f, h::kFirstDataBlock));
         return Expected{21, "Root page reference in row 1 of index header does not point to an index block", "", kPack, {}};
     }},
    {"RowZeroNotReferences",
     [](File& f, const GoodTable&) {
         *IndexRow(f, ix::kRowFlags, 0, 1) = 0;
         return Expected{22, "Row 0 of index header does not have \"keys are reference numbers\" flag set", "", kPack, {}};
     }},
    {"DuplicatesFlagMissing",
     [](File& f, const GoodTable&) {
         *IndexRow(f, ix::kRowFlags, 2, 1) = 0;
         return Expected{23, "Dictionary indicates index 2 allows duplicate keys but the row 2 in the index header does not have this flag set",
                         "", kPack, {}};
     }},
    {"PrevPageNotIndex",
     [](File& f, const GoodTable&) {
         // The last argument of IndexPage chooses a leaf page with true and an internal page with
         // false.
         const BlockNumber data = HeaderU32(f, h::kFirstDataBlock);
         StoreU32(BlockAt(f, IndexPage(f, 2, false)) + ix::kPrevPageRef, data);
         return Expected{24, "Index block previous page reference points to non-index block " + N(data), "", kPack, {}};
     }},
    {"LeafKeyPointsAtIndexHeader",
     [](File& f, const GoodTable&) {
         const BlockNumber page = IndexPage(f, 1, true);
         const BlockNumber ih = HeaderU32(f, h::kIndexHeaderBlockNum);
         // Offset 32 is where a first record slot would start, so the position is good and only
         // the kind of block is wrong; that is why the text ends with "The RefNum is valid".
         const RefNum ref = std::uint64_t{ih} * GoodTable::kBlockSize + 32;
         StoreU64(BlockAt(f, page) + ix::kEntries, ref);
         return Expected{26, "Key 0 of leaf index block " + N(page) + " (index 1) points to data block " + N(ih) +
                                 " but that block is not a data block.  The refNum for that key is " + Ref(ref) + ". The RefNum is valid.",
                         "", kPack, {}};
     }},
    {"LeafKeyBeyondTheFile",
     [](File& f, const GoodTable&) {
         const BlockNumber page = IndexPage(f, 1, true);
         // No block exists at this address to judge the position by, so the validity is
         // "undetermined".
         const RefNum ref = std::uint64_t{BlockCount(f) + 5} * GoodTable::kBlockSize + 33;
         StoreU64(BlockAt(f, page) + ix::kEntries, ref);
         return Expected{26, "Key 0 of leaf index block " + N(page) + " (index 1) points to data block " + N(BlockCount(f) + 5) +
                                 " but that block is not a data block.  The refNum for that key is " + Ref(ref) +
                                 ". The RefNum validity is undetermined.",
                         "", kPack, {}};
     }},
    {"LeafKeyInvalidRefNum",
     [](File& f, const GoodTable&) {
         const BlockNumber page = IndexPage(f, 1, true);
         // One byte further is still in the same data block, so the check of the block passes and
         // the position fails: 27 and not 26.
         const RefNum ref = LoadU64(BlockAt(f, page) + ix::kEntries) + 1;
         StoreU64(BlockAt(f, page) + ix::kEntries, ref);
         return Expected{27, "Key 0 of leaf index block " + N(page) + " (index 1) points to data block " + N(BlockOf(ref)) +
                                 ". The RefNum (" + Ref(ref) + ") is invalid for that data block.", "", kPack, {}};
     }},
    {"InternalChildNotIndex",
     [](File& f, const GoodTable&) {
         const BlockNumber page = IndexPage(f, 2, false);
         const BlockNumber data = HeaderU32(f, h::kFirstDataBlock);
         std::uint8_t* p = BlockAt(f, page);
         StoreU32(p + ix::kEntries, data);
         // An internal page holds room for kMaxKeyCount child numbers of 4 bytes each and then the
         // references. The references start behind the room for the maximum, not behind the keys
         // in use, so key 0 is found at 4 * kMaxKeyCount.
         const RefNum ref = LoadU64(p + ix::kEntries + 4 * LoadU32(p + ix::kMaxKeyCount));
         return Expected{28, "Key 0 of internal index block " + N(page) + " (index 2) points to index block " + N(data) +
                                 " but that block is not an index block.  The refNum for that key is " + Ref(ref) + ". The RefNum is valid.",
                         "", kPack, {}};
     }},
    {"InternalKeyInvalidRefNum",
     [](File& f, const GoodTable&) {
         const BlockNumber page = IndexPage(f, 2, false);
         std::uint8_t* p = BlockAt(f, page);
         std::uint8_t* at = p + ix::kEntries + 4 * LoadU32(p + ix::kMaxKeyCount);
         // The child number stays good and only the reference moves off its slot, which gives 29
         // where the case above gives 28.
         const RefNum ref = LoadU64(at) + 1;
         StoreU64(at, ref);
         return Expected{29, "Key 0 of internal index block " + N(page) + " (index 2) points to data block " + N(LoadU32(p + ix::kEntries)) +
                                 ". The RefNum (" + Ref(ref) + ") is invalid for that data block.", "", kPack, {}};
     }},
    {"DataBlockRecordCount",
     [](File& f, const GoodTable&) {
         const BlockNumber b = HeaderU32(f, h::kFirstDataBlock);
         const std::string perBlock = N(HeaderU32(f, h::kRecordsPerBlock));
         StoreU32(BlockAt(f, b) + storage::data::kRecordCount, 5);
         return Expected{30, "Header of data block " + N(b) + " says record count is 5 but it is listed as " + perBlock +
                                 " records per block in the file header",
                         "Record count in data block " + N(b) + " set to " + perBlock + ".", kInPlace, {}};
     }},
    {"DataBlockRecordLength",
     [](File& f, const GoodTable&) {
         const BlockNumber b = HeaderU32(f, h::kFirstDataBlock);
         const std::uint32_t length = HeaderU32(f, h::kRecordLength);
         StoreU32(BlockAt(f, b) + storage::data::kRecordLength, length + 1);
         return Expected{31, "Header of data block " + N(b) + " says record length is " + N(length + 1) + " but it is listed as " + N(length) +
                                 " in the data dictionary",
                         "Record length in data block " + N(b) + " set to " + N(length) + ".", kInPlace, {}};
     }},
    {"NextDataBlockNotData",
     [](File& f, const GoodTable&) {
         const BlockNumber b = HeaderU32(f, h::kFirstDataBlock);
         const BlockNumber ih = HeaderU32(f, h::kIndexHeaderBlockNum);
         // The next data block still points back to this one, so the two ends no longer agree and
         // the chain is broken too, which fits the mixed verdict.
         StoreU32(BlockAt(f, b) + kNextDataBlock, ih);
         return Expected{32, "Header of data block " + N(b) + " points to next data block " + N(ih) + " but that block is not a data block", "",
                         kMixed, {}};
     }},
    {"PrevDataBlockNotData",
     [](File& f, const GoodTable&) {
         // The second block of the chain is the first one that has a previous block to damage.
         const BlockNumber b = DataChain(f).at(1);
         const BlockNumber ih = HeaderU32(f, h::kIndexHeaderBlockNum);
         StoreU32(BlockAt(f, b) + kPrevDataBlock, ih);
         return Expected{33, "Header of data block " + N(b) + " points to previous data block " + N(ih) + " but that block is not a data block",
                         "", kMixed, {}};
     }},
    {"BlobMarkedDeleted",
     [](File& f, const GoodTable& g) {
         *At(f, g.smallBlob) = 'D';
         // For this code the error text gives the key without brackets, hence the false.
         return BlobFinding(g, 34, g.smallBlob, g.smallBlobRecord, 3, false);
     }},
    {"BlobContentSegmentSignature",
     [](File& f, const GoodTable& g) {
         *At(f, FirstContent(f, g.bigBlob)) = 'X';
         // The segment is reached through the BLOB's header and its first lookup entry, all of
         // which stay intact, so only the content signature is at fault.
         return BlobFinding(g, 36, g.bigBlob, g.bigBlobRecord, 10);
     }},
    {"BlobReferenceInvalid",
     [](File& f, const GoodTable& g) {
         // Here the record's reference is damaged and not the BLOB, so the error shows the address
         // one byte off.
         StoreU64(NotesOf(f, g, g.smallBlobRecord), g.smallBlob + 1);
         return BlobFinding(g, 37, g.smallBlob + 1, g.smallBlobRecord, 3);
     }},
    {"BlobLookupReferenceInvalid",
     [](File& f, const GoodTable& g) {
         // The old address is read before the store replaces it, so the result is exactly one byte
         // off.
         StoreU64(At(f, g.bigBlob) + storage::blob::kFirstLookup, FirstLookup(f, g.bigBlob) + 1);
         return BlobFinding(g, 38, g.bigBlob, g.bigBlobRecord, 10);
     }},
    {"BlobLookupChainLoops",
     [](File& f, const GoodTable& g) {
         const RefNum lookup = FirstLookup(f, g.bigBlob);
         // The lookup segment names itself as the next one. A reader that followed it without
         // keeping count would never finish.
         StoreU64(At(f, lookup) + storage::blob::kNextLookup, lookup);
         // One byte more than the content holds keeps the reader from stopping early, so it has to
         // follow the next link into the loop.
         StoreU32(At(f, g.bigBlob) + storage::blob::kBlobLength, LoadU32(At(f, g.bigBlob) + storage::blob::kBlobLength) + 1);
         return BlobFinding(g, 38, g.bigBlob, g.bigBlobRecord, 10);
     }},
    {"BlobContentReferenceInvalid",
     [](File& f, const GoodTable& g) {
         std::uint8_t* entry = At(f, FirstLookup(f, g.bigBlob)) + storage::blob::kLookupEntries;
         // The lookup segment itself stays good; only its first entry leads one byte past the
         // start of a content segment.
         StoreU64(entry, LoadU64(entry) + 1);
         return BlobFinding(g, 39, g.bigBlob, g.bigBlobRecord, 10);
     }},
    {"BlobHeaderSignature",
     [](File& f, const GoodTable& g) {
         *At(f, g.bigBlob) = 'Z';
         return BlobFinding(g, 40, g.bigBlob, g.bigBlobRecord, 10);
     }},
    {"OrphanDataBlock",
     [](File& f, const GoodTable&) {
         // Blocks 0, 1 and 2 of the chain become 0 and 2 linked to each other, with 1 left out and
         // without links. All four links have to change: if the neighbours still pointed at block
         // 1, a break would show as well.
         const auto chain = DataChain(f);
         EXPECT_GE(chain.size(), 3u);
         StoreU32(BlockAt(f, chain[1]) + kNextDataBlock, kNoBlock);
         StoreU32(BlockAt(f, chain[1]) + kPrevDataBlock, kNoBlock);
         StoreU32(BlockAt(f, chain[0]) + kNextDataBlock, chain[2]);
         StoreU32(BlockAt(f, chain[2]) + kPrevDataBlock, chain[0]);
         return Expected{42, "There are data blocks that are not part of the used data block chain",
                         "Orphaned data blocks added to used block chain.", kInPlace, {}};
     }},
    {"BrokenDataChain",
     [](File& f, const GoodTable&) {
         // Cuts the link between the second and third block from both sides. What is left are two
         // pieces whose remaining links agree, which is a break and not an orphan. The chain must
         // have at least three blocks.
         const auto chain = DataChain(f);
         StoreU32(BlockAt(f, chain[1]) + kNextDataBlock, kNoBlock);
         StoreU32(BlockAt(f, chain[2]) + kPrevDataBlock, kNoBlock);
         return Expected{43, "There are breaks in the chain of used data blocks", "Used data block chain repaired.", kInPlace, {}};
     }},
};

class DamagedTable : public GoodTableSuite<Corruption> {};

// Code and whole text must match one and the same finding; others in the list are ignored, since
// one damage can set off several checks.
bool Contains(const std::vector<Finding>& findings, int code, const std::string& text) {
    for (const auto& f : findings)
        if (f.code == code && f.text == text) return true;
    return false;
}

// Runs verify, repair and verify on one damaged copy, then compares its records with those of the
// good table by id.
TEST_P(DamagedTable, IsReportedRepairedAndKeepsEveryUndamagedRecord) {
    // A copy, so that the good table stays sound for the comparison at the end.
    File bytes = good_->bytes;
    // Must come before the file is written, because this call does the damage.
    const Expected expected = GetParam().apply(bytes, *good_);
    const auto path = sandbox_->root() / "damaged.ff2";
    WriteBytes(path, bytes);

    const EngineRun verify = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(Contains(verify.errors, expected.code, expected.error)) << "expected: " << expected.error << "\n" << verify.Describe();
    EXPECT_NE(verify.verdict.find(expected.verdict), std::string::npos) << verify.verdict;
    // Compared with the damaged bytes: a verification may not even mend what it finds.
    EXPECT_EQ(ReadBytes(path), bytes) << "a verification changed the file";

    const EngineRun repair = RunEngine(path, RunKind::Repair);
    if (!expected.fix.empty()) {
        EXPECT_TRUE(Contains(repair.fixes, expected.code, expected.fix)) << "expected fix: " << expected.fix << "\n" << repair.Describe();
    }
    // The verdict must begin with these words, which rules out "Repair did not complete
    // successfully".
    EXPECT_EQ(repair.verdict.rfind("Repair complete. ", 0), 0u) << repair.Describe();
    // Report-only damage, such as codes 2 and 5, may still be there after a repair, so nothing
    // more is asked of those cases.
    if (RepairClassOf(expected.code) == TffRepairClass::rcReportOnly) return;

    const EngineRun again = RunEngine(path, RunKind::Verify);
    // Here no error may remain, not even one that the expected finding did not mention, whether
    // the repair worked in place or by packing.
    EXPECT_TRUE(again.errors.empty()) << "after the repair:\n" << again.Describe() << "the repair:\n" << repair.Describe();
    const TableImage image = ImageOf(path);
    for (const auto& [id, record] : good_->image) {
        const auto found = image.find(id);
        // ASSERT, because the lines below use the entry and it must exist.
        ASSERT_NE(found, image.end()) << "record " << id << " is lost";
        // The fields are compared for damaged records too; only the BLOBs of a damaged record are
        // excused.
        EXPECT_EQ(found->second.fields, record.fields) << "record " << id;
        const bool damaged = std::find(expected.damaged.begin(), expected.damaged.end(), id) != expected.damaged.end();
        if (!damaged) {
            EXPECT_EQ(found->second.blobs, record.blobs) << "record " << id;
        }
    }
    // The loop notices lost records only. The count also catches extra ones, such as a deleted
    // record brought back by the repair.
    EXPECT_EQ(image.size(), good_->image.size());
}

// Each damage runs as a test of its own, named after its entry, so names must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(EveryCheck, DamagedTable, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantrel::testing
