// Damaged table files: a sound table made by the engine, one kind of damage at a known place at a
// time. Every damage must show: Table::Open refuses the file with a message that names it, or
// the self-check reports the problem; and reading every record and BLOB through every index,
// both ways, either ends or raises a StorageError, never crashes and never runs on forever.
#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "storage/Cursor.h"
#include "storage/Endian.h"
#include "storage/SelfCheck.h"
#include "storage/StorageError.h"
#include "storage/Table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>

namespace vantrel::storage {
namespace {

using ::testing::HasSubstr;
using File = std::vector<std::uint8_t>;

constexpr std::uint32_t kBlockSize = 4096;
constexpr int kRecords = 300;

// The sound table and the places the damages aim at.
struct GoodTable {
    File bytes;
    RefNum activeRecord = kNoRef;
    RefNum bigBlob = kNoRef;  // header segment of a BLOB of several content segments
};

File ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return File(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const File& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Records with small and multi-block BLOBs; some deleted, so that the deleted-record chain and
// the free block chain (the freed blocks of big BLOBs) are not empty.
GoodTable MakeGoodTable(const std::filesystem::path& path) {
    GoodTable good;
    {
        auto table = Table::Create(path, testing::PeopleDictionary(kBlockSize), kBlockSize);
        std::vector<RefNum> refs;
        table->BeginTransaction();
        for (int id = 0; id < kRecords; ++id) {
            RecordBuffer record = testing::Person(table->dictionary(), id, "Name " + std::to_string(id % 37), 44000 + id);
            BlobValues blobs;
            if (id % 10 == 0) blobs[5] = File(9000, static_cast<std::uint8_t>(id));
            else if (id % 3 == 0) blobs[5] = File(100, static_cast<std::uint8_t>(id));
            refs.push_back(table->Insert(record, blobs));
        }
        table->Commit();
        for (int id = 0; id < kRecords; id += 7) table->Delete(refs[static_cast<std::size_t>(id)]);
        good.activeRecord = refs[1];
        good.bigBlob = table->Read(refs[10]).GetBlobRef(5);
    }
    good.bytes = ReadFile(path);
    return good;
}

// ---- places in the file -------------------------------------------------------------------

std::uint8_t* At(File& file, std::uint64_t offset) { return file.data() + offset; }
std::uint8_t* BlockAt(File& file, BlockNumber block) { return At(file, std::uint64_t{block} * kBlockSize); }
std::uint32_t HeaderU32(const File& file, std::size_t offset) { return LoadU32(file.data() + offset); }
std::uint32_t BlockCount(const File& file) { return static_cast<std::uint32_t>(file.size() / kBlockSize); }

BlockNumber FirstBlockOf(const File& file, BlockKind kind) {
    for (BlockNumber b = 0; b < BlockCount(file); ++b)
        if (KindOfBlock(file.data() + std::uint64_t{b} * kBlockSize) == kind) return b;
    ADD_FAILURE() << "The good table has no block of kind " << static_cast<int>(kind);
    return 0;
}

std::uint8_t* IndexRow(File& file, std::size_t row, std::size_t index) {
    return BlockAt(file, HeaderU32(file, header::kIndexHeaderBlockNum)) + row + 4 * index;
}

// The root page of the name index, which holds enough keys to have two levels.
std::uint8_t* NameIndexRoot(File& file) { return BlockAt(file, LoadU32(IndexRow(file, index::kRowRootPage, 2))); }

std::uint64_t FirstLookup(File& file, RefNum blob) { return LoadU64(At(file, blob) + blob::kFirstLookup); }

// ---- the damages --------------------------------------------------------------------------

struct Damage {
    const char* name;
    void (*apply)(File& file, const GoodTable& good);
    bool opens;           // Table::Open still accepts the file: the self-check must find the damage
    const char* finding;  // part of Open's message or of a problem the self-check reports
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage kDamages[] = {
    {"ShorterThanOneBlock", [](File& f, const GoodTable&) { f.resize(4000); }, false, "shorter than 4096 bytes"},
    {"WrongFileSignature", [](File& f, const GoodTable&) { f[3] = 'X'; }, false, "block 0 is not a file header"},
    {"InvalidBlockSize", [](File& f, const GoodTable&) { StoreU32(At(f, header::kBlockSize), 12288); }, false,
     "invalid block size: 12288"},
    {"UnsupportedVersion", [](File& f, const GoodTable&) { StoreU32(At(f, header::kFFVersion), 30000); }, false,
     "\" was created with version 3.0000 of FlashFiler but this interface only supports versions 2.0000 through "
     "2.9999"},
    {"DictionaryReplacedByDataBlock",
     [](File& f, const GoodTable&) {
         std::memcpy(BlockAt(f, HeaderU32(f, header::kDataDictBlockNum)), BlockAt(f, FirstBlockOf(f, BlockKind::Data)),
                     kBlockSize);
     },
     false, "is not a dictionary block"},
    {"DictionaryChainLoops",
     [](File& f, const GoodTable&) {
         const BlockNumber dictionary = HeaderU32(f, header::kDataDictBlockNum);
         StoreU32(BlockAt(f, dictionary) + block::kNextBlock, dictionary);
     },
     false, "loop back on themselves"},
    {"DictionaryFailsItsChecksum",
     [](File& f, const GoodTable&) { ++BlockAt(f, HeaderU32(f, header::kDataDictBlockNum))[stream::kData + 14]; },
     false, "fails its checksum"},
    {"HeaderDisagreesWithDictionary",
     [](File& f, const GoodTable&) { StoreU32(At(f, header::kRecordLength), HeaderU32(f, header::kRecordLength) + 1); },
     false, "does not match its dictionary"},
    {"IndexHeaderOverwritten",
     [](File& f, const GoodTable&) { std::memset(BlockAt(f, HeaderU32(f, header::kIndexHeaderBlockNum)), 0, 16); },
     false, "is not the index header"},
    {"IndexPageCountsMoreKeysThanItHolds",
     [](File& f, const GoodTable&) {
         std::uint8_t* page = NameIndexRoot(f);
         StoreU32(page + index::kKeyCount, LoadU32(page + index::kMaxKeyCount) + 1);
     },
     true, "has a wrong header"},
    {"IndexPageIsItsOwnChild",
     [](File& f, const GoodTable&) {
         std::uint8_t* root = NameIndexRoot(f);
         ASSERT_EQ(root[index::kIsLeafPage], 0) << "the name index needs two levels";
         StoreU32(root + index::kPrevPageRef, LoadU32(root + block::kThisBlock));
     },
     true, "twice"},
    {"IndexRootBeyondTheEnd",
     [](File& f, const GoodTable&) { StoreU32(IndexRow(f, index::kRowRootPage, 1), BlockCount(f) + 5); }, true,
     "which is not an index page"},
    {"DataChainLoops",
     [](File& f, const GoodTable&) {
         const BlockNumber first = HeaderU32(f, header::kFirstDataBlock);
         StoreU32(BlockAt(f, first) + data::kNextDataBlock, first);
     },
     true, "data block chain loops"},
    {"DataBlockWiped", [](File& f, const GoodTable&) { std::memset(BlockAt(f, HeaderU32(f, header::kFirstDataBlock)), 0, 16); },
     true, "unknown kind"},
    {"DeletedChainReachesActiveRecord",
     [](File& f, const GoodTable& good) { StoreU64(At(f, header::kFirstDeletedRecord), good.activeRecord); }, true,
     "which is not a deleted slot"},
    {"FreeChainLoops",
     [](File& f, const GoodTable&) {
         const BlockNumber first = HeaderU32(f, header::kFirstFreeBlock);
         ASSERT_NE(first, kNoBlock) << "the good table needs free blocks";
         StoreU32(BlockAt(f, first) + block::kNextBlock, first);
     },
     true, "free block chain loops"},
    {"RecordCountWrong",
     [](File& f, const GoodTable&) { StoreU32(At(f, header::kRecordCount), HeaderU32(f, header::kRecordCount) + 1); },
     true, "RecordCount is"},
    // One lookup segment covers the whole BLOB; a longer length makes the reader follow the loop.
    {"BlobLookupChainLoops",
     [](File& f, const GoodTable& good) {
         const std::uint64_t lookup = FirstLookup(f, good.bigBlob);
         StoreU64(At(f, lookup) + blob::kNextLookup, lookup);
         StoreU32(At(f, good.bigBlob) + blob::kBlobLength, LoadU32(At(f, good.bigBlob) + blob::kBlobLength) + 1);
     },
     true, "lookup segments loop"},
    {"BlobContentSegmentMissing",
     [](File& f, const GoodTable& good) {
         const std::uint64_t content = LoadU64(At(f, FirstLookup(f, good.bigBlob)) + blob::kLookupEntries);
         *At(f, content) = blob::kDeletedKind;
     },
     true, "a content segment is missing"},
    {"BlobLengthFarBeyondTheFile",
     [](File& f, const GoodTable& good) { StoreU32(At(f, good.bigBlob) + blob::kBlobLength, 0xFFFFFFF0u); }, true,
     "shorter than its length"},
    {"LastBlockCutShort", [](File& f, const GoodTable&) { f.resize(f.size() - 100); }, true, "UsedBlocks is wrong"},
};

// ---- the test -----------------------------------------------------------------------------

class DamagedTable : public ::testing::TestWithParam<Damage> {
protected:
    static void SetUpTestSuite() {
        sandbox_ = new testing::TestSandbox;
        good_ = new GoodTable(MakeGoodTable(sandbox_->root() / "good.ff2"));
    }
    static void TearDownTestSuite() {
        delete good_;
        delete sandbox_;
    }

    static testing::TestSandbox* sandbox_;
    static GoodTable* good_;
};

testing::TestSandbox* DamagedTable::sandbox_ = nullptr;
GoodTable* DamagedTable::good_ = nullptr;

bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

std::string Lines(const std::vector<std::string>& problems) {
    std::string lines;
    for (const auto& problem : problems) lines += "\n  " + problem;
    return lines;
}

void ReadRecordAndBlobs(Table& table, const Cursor& cursor) {
    try {
        const RecordBuffer record = cursor.Record();
        for (std::size_t field = 0; field < table.dictionary().fieldCount(); ++field)
            if (IsBlobType(table.dictionary().field(field).type) && !record.IsNull(field)) table.ReadBlob(cursor.ref(), field);
    } catch (const StorageError&) {
        // A damaged record or BLOB may raise; the walk goes on with the next record.
    }
}

// Walks one index one way; the walk must stop by itself, with or without a StorageError.
void ExpectWalkEnds(Table& table, std::size_t index, bool forward) {
    constexpr int kLimit = 4 * kRecords;
    int steps = 0;
    try {
        Cursor cursor(table, index);
        for (bool found = forward ? cursor.First() : cursor.Last(); found && steps < kLimit; ++steps) {
            ReadRecordAndBlobs(table, cursor);
            found = forward ? cursor.Next() : cursor.Prev();
        }
    } catch (const StorageError&) {
    }
    EXPECT_LT(steps, kLimit) << "index " << index << (forward ? " forwards" : " backwards") << " does not end";
}

TEST_P(DamagedTable, IsReportedAndReadingStaysSafe) {
    const Damage& damage = GetParam();
    ASSERT_TRUE(CheckTableFile(sandbox_->root() / "good.ff2").sound());
    File file = good_->bytes;
    damage.apply(file, *good_);
    if (::testing::Test::HasFatalFailure()) return;
    const auto path = sandbox_->root() / (std::string(damage.name) + ".ff2");
    WriteFile(path, file);

    const SelfCheckReport report = CheckTableFile(path);
    EXPECT_TRUE(Mentions(report.problems, damage.finding)) << "the self-check found:" << Lines(report.problems);

    std::unique_ptr<Table> table;
    try {
        TableOptions options;
        options.readOnly = true;
        table = Table::Open(path, options);
    } catch (const StorageError& error) {
        EXPECT_FALSE(damage.opens) << error.what();
        EXPECT_THAT(error.what(), HasSubstr(path.string()));
        EXPECT_THAT(error.what(), HasSubstr(damage.finding));
        return;
    }
    EXPECT_TRUE(damage.opens) << "Table::Open accepted the damaged file";
    for (std::size_t index = 0; index < table->dictionary().indexCount(); ++index) {
        ExpectWalkEnds(*table, index, true);
        ExpectWalkEnds(*table, index, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Corruption, DamagedTable, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& damage) { return std::string(damage.param.name); });

// Deleting records rebalances the index pages around them: a parent page that names a foreign
// block as a sibling must stop the change, not have entries moved into that block.
TEST(Corruption, DeletingBesideADamagedIndexPageRaisesCleanly) {
    testing::TestSandbox sandbox;
    const auto path = sandbox.root() / "people.ff2";
    File file = MakeGoodTable(path).bytes;
    std::uint8_t* root = NameIndexRoot(file);
    ASSERT_EQ(root[index::kIsLeafPage], 0) << "the name index needs two levels";
    StoreU32(root + index::kEntries, HeaderU32(file, header::kFirstDataBlock));  // the page after the first
    WriteFile(path, file);
    auto table = Table::Open(path);
    Cursor byName(*table, "ByName");
    EXPECT_THROW(
        for (int deleted = 0; deleted < kRecords && byName.First(); ++deleted) table->Delete(byName.ref()),
        CorruptTableError);
}

}  // namespace
}  // namespace vantrel::storage
