// Table operations through the public interface: records, keys, BLOBs, cursors and ranges,
// transactions, copying, range deletes and packing.
#include "RepairCheck.h"
#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "storage/Checksum.h"
#include "storage/Cursor.h"
#include "storage/Endian.h"
#include "storage/Format.h"
#include "storage/Journal.h"
#include "storage/SelfCheck.h"
#include "storage/StorageError.h"
#include "storage/Table.h"
#include "storage/TableOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace vantrel::storage {
namespace {

using testing::Person;
using testing::TestSandbox;

class TableTest : public ::testing::Test {
protected:
    TableTest() : table_(Table::Create(Path("people"), testing::PeopleDictionary())) {}

    std::filesystem::path Path(const std::string& name) const { return sandbox_.root() / (name + ".ff2"); }

    RefNum Add(std::int64_t id, const std::string& name, double hired = 44000) {
        RecordBuffer record = Person(table_->dictionary(), id, name, hired);
        return table_->Insert(record);
    }

    std::vector<std::int64_t> Ids(Cursor& cursor, bool backwards = false) {
        std::vector<std::int64_t> ids;
        for (bool found = backwards ? cursor.Last() : cursor.First(); found; found = backwards ? cursor.Prev() : cursor.Next())
            ids.push_back(std::get<std::int64_t>(cursor.Record().Get(0)));
        return ids;
    }

    void ExpectSound(const std::filesystem::path& path) {
        const auto report = CheckTableFile(path);
        for (const auto& problem : report.problems) ADD_FAILURE() << problem;
        testing::ExpectVerifiesClean(path);
    }

    TestSandbox sandbox_;
    std::unique_ptr<Table> table_;
};

TEST_F(TableTest, InsertsReadsUpdatesAndDeletes) {
    const RefNum ada = Add(1, "Ada");
    const RefNum bob = Add(2, "Bob");
    RecordBuffer record = table_->Read(ada);
    EXPECT_EQ(record.GetText(1), "Ada");
    EXPECT_DOUBLE_EQ(record.GetNumber(3), 12.5);
    record.Set(1, std::string("Ada L."));
    table_->Update(ada, record);
    EXPECT_EQ(table_->Read(ada).GetText(1), "Ada L.");
    table_->Delete(bob);
    EXPECT_EQ(table_->recordCount(), 1u);
    EXPECT_THROW(table_->Read(bob), StorageError);
    EXPECT_THROW(table_->Delete(bob), StorageError);
    EXPECT_EQ(Add(3, "Cy"), bob);  // the deleted slot is reused first
    table_.reset();
    ExpectSound(Path("people"));
}

TEST_F(TableTest, RefusesBadRecordsWithoutChangingTheTable) {
    Add(1, "Ada");
    RecordBuffer duplicate = Person(table_->dictionary(), 1, "Other");
    EXPECT_THROW(table_->Insert(duplicate), KeyViolationError);
    RecordBuffer noId(table_->dictionary());
    EXPECT_THROW(table_->Insert(noId), StorageError);  // Id is required
    RecordBuffer record(table_->dictionary());
    EXPECT_THROW(record.Set(1, std::string(31, 'x')), StorageError);   // longer than the field
    EXPECT_THROW(record.Set(0, std::int64_t{1} << 40), StorageError);  // out of Int32 range
    EXPECT_THROW(record.Set(0, std::string("one")), StorageError);
    EXPECT_EQ(table_->recordCount(), 1u);
    table_.reset();
    ExpectSound(Path("people"));
}

TEST_F(TableTest, NullFieldsReadAsEmptyTextAndZero) {
    RecordBuffer record(table_->dictionary());
    record.Set(0, std::int64_t{7});
    table_->Insert(record);
    Cursor cursor(*table_, "ById");
    ASSERT_TRUE(cursor.First());
    const RecordBuffer read = cursor.Record();
    EXPECT_TRUE(read.IsNull(1));
    EXPECT_EQ(read.GetText(1), "");
    EXPECT_EQ(read.GetNumber(3), 0);
    EXPECT_FALSE(read.GetBoolean(4));
}

TEST_F(TableTest, CursorsFollowIndexOrderRangesAndSeeks) {
    const char* names[] = {"delta", "Alpha", "charlie", "Bravo", "alpha"};
    for (int i = 0; i < 5; ++i) Add(10 - i, names[i], 44000 + i);
    Cursor byId(*table_, "ById");
    EXPECT_EQ(Ids(byId), (std::vector<std::int64_t>{6, 7, 8, 9, 10}));
    EXPECT_EQ(Ids(byId, true), (std::vector<std::int64_t>{10, 9, 8, 7, 6}));

    // Names without regard to case, then hire date descending.
    Cursor byName(*table_, "ByName");
    EXPECT_EQ(Ids(byName), (std::vector<std::int64_t>{6, 9, 7, 8, 10}));

    byId.SetRange(std::vector<FieldValue>{std::int64_t{7}}, std::vector<FieldValue>{std::int64_t{9}});
    EXPECT_EQ(Ids(byId), (std::vector<std::int64_t>{7, 8, 9}));
    EXPECT_EQ(Ids(byId, true), (std::vector<std::int64_t>{9, 8, 7}));
    EXPECT_EQ(byId.Count(), 3u);
    ASSERT_TRUE(byId.Seek({std::int64_t{8}}));
    EXPECT_EQ(std::get<std::int64_t>(byId.Record().Get(0)), 8);
    EXPECT_FALSE(byId.Seek({std::int64_t{10}}));  // beyond the range
    byId.ClearRange();
    EXPECT_EQ(byId.Count(), 5u);

    byName.SetRange(std::vector<FieldValue>{std::string("ALPHA")}, std::vector<FieldValue>{std::string("alpha")});
    EXPECT_EQ(Ids(byName), (std::vector<std::int64_t>{6, 9}));
    ASSERT_TRUE(byName.Locate(0, std::int64_t{9}));
    EXPECT_EQ(byName.Record().GetText(1), "Alpha");
    EXPECT_FALSE(byName.Locate(0, std::int64_t{8}));  // outside the range
}

TEST_F(TableTest, CursorKeepsItsPlaceWhileRecordsChange) {
    for (int i = 0; i < 500; ++i) Add(i, "n");
    Cursor byId(*table_, "ById");
    std::vector<std::int64_t> seen;
    for (bool found = byId.First(); found; found = byId.Next()) {
        const auto id = std::get<std::int64_t>(byId.Record().Get(0));
        seen.push_back(id);
        if (id % 2 == 0) table_->Delete(byId.ref());  // deletes the current record
        if (id == 100) Add(1001, "late");             // a record ahead of the cursor
    }
    EXPECT_EQ(seen.size(), 501u);
    EXPECT_EQ(seen.back(), 1001);
    EXPECT_EQ(table_->recordCount(), 251u);
}

TEST_F(TableTest, RollbackRestoresTheTable) {
    Add(1, "Ada");
    table_->BeginTransaction();
    for (int i = 2; i < 3000; ++i) Add(i, "temp");
    table_->Rollback();
    EXPECT_EQ(table_->recordCount(), 1u);
    Add(2, "Bob");
    table_.reset();
    ExpectSound(Path("people"));
    auto reopened = Table::Open(Path("people"));
    EXPECT_EQ(reopened->recordCount(), 2u);
}

TEST_F(TableTest, BlobsOfAnySizeRoundTrip) {
    const std::size_t sizes[] = {0, 1, 44, 4012, 4013, 100000, 1500000};
    std::vector<RefNum> refs;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<std::uint8_t> bytes(sizes[i]);
        for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 31 + i);
        RecordBuffer record = Person(table_->dictionary(), static_cast<std::int64_t>(i), "b");
        refs.push_back(table_->Insert(record, {{5, bytes}, {6, std::nullopt}}));
        EXPECT_EQ(table_->ReadBlob(refs.back(), 5), bytes) << sizes[i];
        EXPECT_EQ(table_->BlobLength(refs.back(), 5), sizes[i]);
        EXPECT_TRUE(table_->Read(refs.back()).IsNull(6));
    }
    table_->WriteBlob(refs[6], 5, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(table_->ReadBlob(refs[6], 5), (std::vector<std::uint8_t>{1, 2, 3}));
    table_->WriteBlob(refs[5], 5, std::nullopt);
    EXPECT_TRUE(table_->Read(refs[5]).IsNull(5));
    const auto blocksBefore = table_->pager().blockCount();
    table_->Delete(refs[4]);
    RecordBuffer again = Person(table_->dictionary(), 4, "b");
    table_->Insert(again, {{5, std::vector<std::uint8_t>(100000, 9)}});
    EXPECT_EQ(table_->pager().blockCount(), blocksBefore);  // freed BLOB blocks were reused
    table_.reset();
    ExpectSound(Path("people"));
}

// Slices of a BLOB of many segments, read without the segments outside them.
TEST_F(TableTest, BlobSlicesMatchTheWholeContents) {
    std::vector<std::uint8_t> bytes(1500000);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + k / 4096);
    RecordBuffer record = Person(table_->dictionary(), 1, "b");
    const RefNum ref = table_->Insert(record, {{5, bytes}});
    const std::pair<std::uint64_t, std::uint64_t> slices[] = {
        {0, 10}, {0, 1500000}, {4000, 200}, {4095, 2}, {1499990, 100}, {1500000, 5}, {2000000, 5}, {12345, 1 << 20}};
    for (const auto& [offset, length] : slices) {
        SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
        const std::size_t from = std::min<std::size_t>(offset, bytes.size());
        const std::size_t to = std::min<std::size_t>(offset + length, bytes.size());
        EXPECT_EQ(table_->ReadBlob(ref, 5, offset, length),
                  std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)));
    }
}

TEST_F(TableTest, CopiesRangesWithBlobsAndDeletesThem) {
    for (int i = 0; i < 300; ++i) {
        RecordBuffer record = Person(table_->dictionary(), i, "n", 44000 + i / 100);
        table_->Insert(record, {{5, std::vector<std::uint8_t>(static_cast<std::size_t>(i), static_cast<std::uint8_t>(i))}});
    }
    auto copy = CreateTableLike(*table_, Path("copy"));
    Cursor year(*table_, "ById");
    year.SetRange(std::vector<FieldValue>{std::int64_t{100}}, std::vector<FieldValue>{std::int64_t{199}});
    EXPECT_EQ(CopyRecords(year, *copy), 100u);
    EXPECT_EQ(copy->recordCount(), 100u);
    Cursor copied(*copy, "ById");
    ASSERT_TRUE(copied.Seek({std::int64_t{150}}));
    EXPECT_EQ(copy->ReadBlob(copied.ref(), 5), std::vector<std::uint8_t>(150, 150));

    EXPECT_EQ(DeleteRange(year), 100u);
    EXPECT_EQ(table_->recordCount(), 200u);
    EXPECT_EQ(year.Count(), 0u);

    // An open table is never replaced (Windows refuses to delete it; Linux follows suit).
    EXPECT_THROW(CreateTableLike(*table_, Path("copy")), StorageError);
    EXPECT_EQ(copy->recordCount(), 100u);
    copy.reset();
    auto replaced = CreateTableLike(*table_, Path("copy"));  // replaces the earlier copy
    EXPECT_EQ(replaced->recordCount(), 0u);
    replaced.reset();
    table_.reset();
    ExpectSound(Path("people"));
    ExpectSound(Path("copy"));
}

// A range delete takes each index's entries in that index's own order and rebalances a leaf
// once per run of removed entries; the tables stay sound whether the range lies together in the
// other indexes or is scattered over them.
TEST_F(TableTest, RangeDeletesLeaveSoundIndexesInEveryOrder) {
    struct Case {
        const char* name;
        bool scrambled;
        const char* index;
        std::vector<FieldValue> low;
        std::vector<FieldValue> high;
    };
    const std::vector<Case> cases = {
        {"ids in order, by id", false, "ById", {std::int64_t{1000}}, {std::int64_t{4999}}},
        {"ids scrambled, by id", true, "ById", {std::int64_t{1000}}, {std::int64_t{4999}}},
        {"ids in order, by name", false, "ByName", {std::string("n3")}, {std::string("n6")}},
        {"ids scrambled, by name", true, "ByName", {std::string("n3")}, {std::string("n6")}},
    };
    constexpr int kRecords = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Path(std::string("range ") + c.name);
        auto table = Table::Create(path, testing::PeopleDictionary());
        table->BeginTransaction();
        for (int i = 0; i < kRecords; ++i) {
            const int id = c.scrambled ? (i * 7919) % kRecords : i;
            RecordBuffer record = Person(table->dictionary(), id, "n" + std::to_string((id * 31) % 977), 44000 + id % 50);
            table->Insert(record, id % 10 == 0 ? BlobValues{{5, std::vector<std::uint8_t>(100, 7)}} : BlobValues{});
        }
        table->Commit();
        Cursor range(*table, c.index);
        range.SetRange(c.low, c.high);
        std::set<std::int64_t> removed;
        for (bool found = range.First(); found; found = range.Next()) removed.insert(std::get<std::int64_t>(range.Record().Get(0)));
        ASSERT_GT(removed.size(), 500u);

        EXPECT_EQ(DeleteRange(range), removed.size());
        EXPECT_EQ(range.Count(), 0u);
        EXPECT_EQ(table->recordCount(), kRecords - removed.size());
        Cursor byId(*table, "ById");
        std::int64_t next = 0;
        for (bool found = byId.First(); found; found = byId.Next(), ++next) {
            while (removed.count(next) != 0) ++next;
            ASSERT_EQ(std::get<std::int64_t>(byId.Record().Get(0)), next);
        }
        while (removed.count(next) != 0) ++next;
        EXPECT_EQ(next, kRecords);
        table.reset();
        ExpectSound(path);
    }
}

TEST_F(TableTest, PackKeepsRecordsAndShrinksTheFile) {
    for (int i = 0; i < 2000; ++i) Add(i, "n");
    Cursor byId(*table_, "ById");
    byId.SetRange(std::vector<FieldValue>{std::int64_t{0}}, std::vector<FieldValue>{std::int64_t{1899}});
    DeleteRange(byId);
    table_.reset();
    const auto before = std::filesystem::file_size(Path("people"));
    std::vector<std::uint64_t> progress;
    PackOptions options;
    options.outputVersion = 21000;
    options.progress = [&](std::uint64_t position, std::uint64_t total) {
        EXPECT_EQ(total, 100u);
        progress.push_back(position);
    };
    PackTable(Path("people"), options);
    EXPECT_LT(std::filesystem::file_size(Path("people")), before);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ExpectSound(Path("people"));
    auto packed = Table::Open(Path("people"));
    EXPECT_EQ(packed->recordCount(), 100u);
    EXPECT_EQ(packed->version(), 21000u);
    packed.reset();

    for (std::uint32_t version : {20999u, 21501u}) {
        PackOptions bad;
        bad.outputVersion = version;
        EXPECT_THROW(PackTable(Path("people"), bad), StorageError) << version;
    }
}

TEST_F(TableTest, AutoIncNumbersAreNeverGivenTwice) {
    const Dictionary dictionary({{"No", FieldType::AutoInc, 0, false}, {"Text", FieldType::Text, 10, false}}, {}, 4096);
    auto table = Table::Create(Path("auto"), dictionary);
    auto insert = [&](std::optional<std::int64_t> number) {
        RecordBuffer record(table->dictionary());
        if (number) record.Set(0, *number);
        const RefNum ref = table->Insert(record);
        return std::pair{ref, std::get<std::int64_t>(table->Read(ref).Get(0))};
    };
    EXPECT_EQ(insert({}).second, 1);
    EXPECT_EQ(insert({}).second, 2);
    EXPECT_EQ(insert(-5).second, -5);  // an explicit number below the last one changes nothing
    const auto [lastRef, last] = insert({});
    EXPECT_EQ(last, 3);
    table->Delete(lastRef);
    table.reset();
    PackTable(Path("auto"));
    table = Table::Open(Path("auto"));
    EXPECT_EQ(insert({}).second, 4);  // the deleted number stays used after a pack
}

TEST_F(TableTest, EmptiedBlobBlocksAreReused) {
    RecordBuffer first = Person(table_->dictionary(), 1, "a");
    const RefNum ref = table_->Insert(first, {{5, std::vector<std::uint8_t>(100, 1)}});
    table_->Delete(ref);
    table_.reset();
    table_ = Table::Open(Path("people"));
    const auto blocks = table_->pager().blockCount();
    RecordBuffer second = Person(table_->dictionary(), 2, "b");
    table_->Insert(second, {{5, std::vector<std::uint8_t>(100, 2)}});
    EXPECT_EQ(table_->pager().blockCount(), blocks);
}

TEST(TableFilePath, RefusesNamesThatLeaveTheFolder) {
    EXPECT_EQ(TableFilePath("/data", "times"), std::filesystem::path("/data/times.ff2"));
    for (const char* name : {"", "..", "../times", "a/b", "a\\b", "c:times", "CON", "nul", "times.", " x",
                             // a device name with any extension is still the device on Windows
                             "CON.x", "con.times", "Lpt1.a.b", "aux .x"})
        EXPECT_THROW(TableFilePath("/data", name), StorageError) << name;
    EXPECT_THROW(TableFilePath("/data", std::string("ti\0mes", 6)), StorageError);
    EXPECT_EQ(TableFilePath("/data", "console.x"), std::filesystem::path("/data/console.x.ff2"));
}

TEST(TableOpen, RefusesFilesThatAreNotTables) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "x.ff2";
    testing::WriteTextFile(path, std::string(100, 'x'));
    EXPECT_THROW(Table::Open(path), CorruptTableError);
    testing::WriteTextFile(path, std::string(8192, '\0'));
    EXPECT_THROW(Table::Open(path), CorruptTableError);
    EXPECT_THROW(Table::Open(sandbox.root() / "missing.ff2"), std::exception);
}

}  // namespace
}  // namespace vantrel::storage

namespace vantrel::storage {
namespace {

// A journal left by a crash beside a table file that was then replaced by another table (a
// restored backup) must not be played onto the new file.
TEST(Journal, IsNotPlayedOntoAnotherTable) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "t.ff2";
    const auto stale = sandbox.root() / "stale.journal";
    {
        auto table = Table::Create(path, testing::PeopleDictionary());
        for (int i = 0; i < 50; ++i) {
            RecordBuffer record = Person(table->dictionary(), i, "old");
            table->Insert(record);
        }
        table->BeginTransaction();
        Cursor byId(*table, "ById");
        for (bool found = byId.First(); found; found = byId.Next()) {
            RecordBuffer record = byId.Record();
            record.Set(1, std::string("changed"));
            table->Update(byId.ref(), record);
        }
        std::filesystem::copy_file(Journal::PathFor(path), stale);
        table->Rollback();
    }
    const auto other = sandbox.root() / "other.ff2";
    {
        auto table = Table::Create(other, testing::PeopleDictionary());
        RecordBuffer record = Person(table->dictionary(), 7, "new");
        table->Insert(record);
    }
    std::filesystem::rename(other, path);
    std::filesystem::rename(stale, Journal::PathFor(path));
    const std::string before = testing::ReadTextFile(path);
    try {
        Table::Open(path);
        ADD_FAILURE() << "a journal of another table was accepted";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("t.ff2.journal\" does not belong"), std::string::npos) << error.what();
    }
    EXPECT_EQ(testing::ReadTextFile(path), before);
    EXPECT_TRUE(std::filesystem::exists(Journal::PathFor(path)));  // left for a person to look at
    std::filesystem::rename(Journal::PathFor(path), stale);
    {
        auto table = Table::Open(path);
        EXPECT_EQ(table->recordCount(), 1u);
    }
    EXPECT_TRUE(CheckTableFile(path).sound());
}

// A journal header as the engine writes it (docs/table-format.md, section 10.1), with the
// recorded size and table identity of the caller's choice, and one record for block 0.
std::string CraftedJournal(std::uint64_t fileSize, std::uint32_t tableId, std::uint32_t blockSize = 4096) {
    std::vector<std::uint8_t> bytes(36);
    std::memcpy(bytes.data(), "VTJRNL01", 8);
    StoreU32(bytes.data() + 8, blockSize);
    StoreU32(bytes.data() + 12, 1);
    StoreU64(bytes.data() + 16, fileSize);
    StoreU32(bytes.data() + 24, 99);
    StoreU32(bytes.data() + 28, tableId);
    StoreU32(bytes.data() + 32, Crc32(bytes.data(), 32));
    std::vector<std::uint8_t> record(8 + blockSize, 'X');
    StoreU32(record.data(), 0);
    std::uint8_t prefix[8];
    StoreU32(prefix, 99);
    StoreU32(prefix + 4, 0);
    StoreU32(record.data() + 4, Crc32(record.data() + 8, blockSize, Crc32(prefix, sizeof prefix)));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return std::string(bytes.begin(), bytes.end());
}

// A journal put beside a table is played onto it only when it records that table's identity,
// whatever size it records; otherwise table and journal stay as they are and the open says why.
TEST(Journal, IsPlayedOnlyOntoTheTableItNames) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "t.ff2";
    { Table::Create(path, testing::PeopleDictionary()); }
    std::uint8_t first[block::kHeaderSize];
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(first), sizeof first);
    const std::uint32_t identity = LoadU32(first + block::kLsn);
    const std::string table = testing::ReadTextFile(path);
    struct Case {
        std::uint64_t fileSize;
        std::uint32_t tableId;
    };
    for (const Case& crafted : {Case{0, 0}, Case{0, identity + 1}, Case{4096, 0}, Case{4096, identity + 1}}) {
        testing::WriteTextFile(Journal::PathFor(path), CraftedJournal(crafted.fileSize, crafted.tableId));
        EXPECT_THROW(Table::Open(path), StorageError) << crafted.fileSize << " " << crafted.tableId;
        EXPECT_EQ(testing::ReadTextFile(path), table) << crafted.fileSize << " " << crafted.tableId;
        EXPECT_TRUE(std::filesystem::exists(Journal::PathFor(path)));
    }
    // The table's own identity: the journal is played (block 0 becomes the recorded bytes).
    testing::WriteTextFile(Journal::PathFor(path), CraftedJournal(4096, identity));
    EXPECT_THROW(Table::Open(path), CorruptTableError);
    EXPECT_FALSE(std::filesystem::exists(Journal::PathFor(path)));
    EXPECT_EQ(testing::ReadTextFile(path), std::string(4096, 'X'));
}

// A table file made by another program may hold no identity (LSN 0): its first change gives it
// one in the same transaction, so that its journal can name it; a rollback takes it away again.
TEST(Journal, ATableWithoutIdentityGetsOneWithItsFirstChange) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "t.ff2";
    const auto lsnOfBlock0 = [&] {
        std::uint8_t first[block::kHeaderSize];
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(first), sizeof first);
        return LoadU32(first + block::kLsn);
    };
    {
        auto table = Table::Create(path, testing::PeopleDictionary());
        RecordBuffer record = Person(table->dictionary(), 1, "kept");
        table->Insert(record);
    }
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(block::kLsn);
        file.write("\0\0\0\0", 4);
    }
    const std::string withoutIdentity = testing::ReadTextFile(path);
    {
        auto table = Table::Open(path);
        table->BeginTransaction();
        RecordBuffer record = Person(table->dictionary(), 2, "rolled back");
        table->Insert(record);
        table->Rollback();
    }
    EXPECT_EQ(testing::ReadTextFile(path), withoutIdentity);
    {
        auto table = Table::Open(path);
        RecordBuffer record = Person(table->dictionary(), 3, "committed");
        table->Insert(record);
        EXPECT_EQ(table->recordCount(), 2u);
    }
    EXPECT_NE(lsnOfBlock0(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Journal::PathFor(path)));
    EXPECT_TRUE(CheckTableFile(path).sound());
}

}  // namespace
}  // namespace vantrel::storage

namespace vantrel::storage {
namespace {

// Nobody who can write into a table's folder may make the engine read or write another file
// through a symbolic link: not as the table, not as its journal, not as a scratch file.
class LinkedFiles : public ::testing::Test {
protected:
    LinkedFiles() { testing::WriteTextFile(target_, kTargetText); }

    // Windows builds with MinGW have no std::filesystem::create_symlink (and making a link needs
    // a right that ordinary accounts lack there); the cases then say so and are skipped.
    void SetUp() override {
        const auto probe = sandbox_.root() / "probe.link";
        try {
            std::filesystem::create_symlink(target_, probe);
            std::filesystem::remove(probe);
        } catch (const std::filesystem::filesystem_error& error) {
            GTEST_SKIP() << "symbolic links cannot be made here: " << error.what();
        }
    }

    void ExpectTargetUntouched() {
        EXPECT_EQ(testing::ReadTextFile(target_), kTargetText);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target_)));
    }

    static constexpr const char* kTargetText = "a file of somebody else";
    TestSandbox sandbox_;
    const std::filesystem::path target_ = sandbox_.root() / "elsewhere" / "target";
    const std::filesystem::path path_ = sandbox_.root() / "t.ff2";
};

TEST_F(LinkedFiles, TableNameThatIsALinkIsRefused) {
    const auto real = sandbox_.root() / "real.ff2";
    { Table::Create(real, testing::PeopleDictionary()); }
    for (const auto& pointsAt : {real, target_}) {
        std::filesystem::remove(path_);
        std::filesystem::create_symlink(pointsAt, path_);
        try {
            Table::Open(path_);
            ADD_FAILURE() << "opened through a link to " << pointsAt;
        } catch (const StorageError& error) {
            EXPECT_NE(std::string(error.what()).find("is a symbolic link"), std::string::npos) << error.what();
        }
        EXPECT_THROW(Table::Create(path_, testing::PeopleDictionary()), std::exception);
        EXPECT_TRUE(std::filesystem::is_symlink(path_));
    }
    ExpectTargetUntouched();
}

// The journal of a table with a link in the journal's place is never created through the link:
// the change is refused. A crafted journal of size 0 beside a link is never played either.
TEST_F(LinkedFiles, JournalIsNeverWrittenOrReadThroughALink) {
    auto table = Table::Create(path_, testing::PeopleDictionary());
    RecordBuffer first = Person(table->dictionary(), 1, "a");
    table->Insert(first);
    std::filesystem::create_symlink(target_, Journal::PathFor(path_));
    RecordBuffer second = Person(table->dictionary(), 2, "b");
    EXPECT_THROW(table->Insert(second), StorageError);
    ExpectTargetUntouched();
    table.reset();
    EXPECT_THROW(Table::Open(path_), std::exception);  // the link is not read as a journal
    ExpectTargetUntouched();
    std::filesystem::remove(Journal::PathFor(path_));
    EXPECT_EQ(Table::Open(path_)->recordCount(), 1u);

    std::filesystem::remove(path_);
    std::filesystem::create_symlink(target_, path_);
    testing::WriteTextFile(Journal::PathFor(path_), CraftedJournal(0, 0));
    EXPECT_THROW(Table::Open(path_), StorageError);
    ExpectTargetUntouched();
}

TEST_F(LinkedFiles, PackNeverWritesThroughScratchFileLinks) {
    {
        auto table = Table::Create(path_, testing::PeopleDictionary());
        table->BeginTransaction();
        for (int i = 0; i < 3000; ++i) {
            RecordBuffer record = Person(table->dictionary(), (i * 7919) % 3000, "n" + std::to_string(i % 977));
            table->Insert(record);
        }
        table->Commit();
    }
    for (const char* scratch : {"t.ff2.pack", "t.ff2.pack.journal", "t.ff2.pack.sort0", "t.ff2.pack.sort1"})
        std::filesystem::create_symlink(target_, sandbox_.root() / scratch);
    PackOptions options;
    options.cacheLimitBytes = 128 * 1024;  // sorts in runs on disk
    PackTable(path_, options);
    ExpectTargetUntouched();
    EXPECT_EQ(CheckTableFile(path_).records, 3000u);
}

}  // namespace
}  // namespace vantrel::storage

namespace vantrel::storage {
namespace {

// A pack whose keys do not fit the sort budget sorts them in runs on disk and merges them.
TEST(BulkLoad, PackMergesSortedRunsIntoSoundIndexes) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "big.ff2";
    {
        auto table = Table::Create(path, testing::PeopleDictionary());
        table->BeginTransaction();
        for (int i = 0; i < 6000; ++i) {
            RecordBuffer record = Person(table->dictionary(), (i * 7919) % 6000, "n" + std::to_string((i * 31) % 977));
            table->Insert(record);
        }
        table->Commit();
    }
    PackOptions options;
    options.cacheLimitBytes = 128 * 1024;  // sorts 1024 keys at a time
    PackTable(path, options);
    const auto report = CheckTableFile(path);
    for (const auto& problem : report.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(report.records, 6000u);
    auto table = Table::Open(path);
    Cursor byId(*table, "ById");
    std::int64_t expected = 0;
    for (bool found = byId.First(); found; found = byId.Next()) EXPECT_EQ(std::get<std::int64_t>(byId.Record().Get(0)), expected++);
    EXPECT_EQ(expected, 6000);
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "big.ff2.pack.sort1"));
}

TEST(BulkLoad, DuplicateUniqueKeysAreRefused) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "t.ff2";
    auto table = Table::Create(path, testing::PeopleDictionary());
    table->BeginTransaction();
    table->BeginBulkLoad();
    for (int i = 0; i < 2; ++i) {
        RecordBuffer record = Person(table->dictionary(), 5, "same id");
        table->Insert(record, {}, UniqueKeys::Trusted);
    }
    EXPECT_THROW(table->FinishBulkLoad(), KeyViolationError);
    table->Rollback();
    EXPECT_EQ(table->recordCount(), 0u);
    table.reset();
    EXPECT_TRUE(CheckTableFile(path).sound());
}

}  // namespace
}  // namespace vantrel::storage

namespace vantrel::storage {
namespace {

// A table copied whole (a pack, a copy without a range) takes its records block by block and
// builds each index by walking the source's same index. The copy must list the same records in
// every index as its source, and verify clean.
class WholeTableCopy : public ::testing::Test {
protected:
    // The people's fields with three indexes, one of them on a field with many equal keys.
    static Dictionary ThreeIndexes(std::uint32_t blockSize) {
        std::vector<IndexDef> indexes = testing::PeopleDictionary().userIndexes();
        indexes.push_back({"ByHired", {{2, false, false}}, false});
        return Dictionary(testing::PeopleDictionary().fields(), std::move(indexes), blockSize);
    }

    // Ids in scrambled order, a BLOB in every third record (some of a whole block), names and
    // hiring dates that repeat. With `reusedBlocks`, records whose large BLOBs had whole blocks
    // go again, and new records then take those freed blocks as data blocks, so that the data
    // block chain no longer rises with the block numbers.
    static void Fill(const std::filesystem::path& path, std::uint32_t blockSize, bool reusedBlocks) {
        auto table = Table::Create(path, ThreeIndexes(blockSize), blockSize);
        table->BeginTransaction();
        constexpr int kRecords = 3000;
        for (int i = 0; i < kRecords; ++i) {
            const int id = (i * 7919) % kRecords;
            RecordBuffer record = Person(table->dictionary(), id, "n" + std::to_string(id % 97), 44000 + id % 40);
            BlobValues blobs;
            if (id % 3 == 0) blobs[5] = std::vector<std::uint8_t>(static_cast<std::size_t>(50 + id % 200), static_cast<std::uint8_t>(id));
            if (reusedBlocks && id % 5 == 0) blobs[6] = std::vector<std::uint8_t>(blockSize * 2, static_cast<std::uint8_t>(id));
            table->Insert(record, blobs);
        }
        table->Commit();
        if (reusedBlocks) {
            Cursor byId(*table, "ById");
            byId.SetRange(std::vector<FieldValue>{std::int64_t{0}}, std::vector<FieldValue>{std::int64_t{1500}});
            DeleteRange(byId);
            table->BeginTransaction();
            for (int id = kRecords; id < kRecords + 3000; ++id) {
                RecordBuffer record = Person(table->dictionary(), id, "n" + std::to_string(id % 97), 44000 + id % 40);
                table->Insert(record);
            }
            table->Commit();
        }
    }

    // Per index, its keys in its order, each with its record: id, name, date and both BLOBs.
    // Equal keys order by reference, which a copy need not keep (nor the file order of index 0),
    // so the records of equal keys are sorted among themselves.
    static std::vector<std::vector<std::string>> Contents(Table& table) {
        std::vector<std::vector<std::string>> contents;
        const Dictionary& dictionary = table.dictionary();
        for (std::size_t i = 0; i < dictionary.indexCount(); ++i) {
            std::vector<std::pair<std::string, std::string>> entries;
            Cursor cursor(table, i);
            for (bool found = cursor.First(); found; found = cursor.Next()) {
                const RecordBuffer record = cursor.Record();
                std::string key(dictionary.KeyLength(i), '\0');
                EncodeKey(dictionary, i, record.bytes().data(), reinterpret_cast<std::uint8_t*>(key.data()));
                const auto notes = table.ReadBlob(cursor.ref(), 5);
                const auto picture = table.ReadBlob(cursor.ref(), 6);
                entries.emplace_back(key, std::to_string(std::get<std::int64_t>(record.Get(0))) + " " + record.GetText(1) + " " +
                                              std::to_string(record.GetNumber(2)) + " " +
                                              std::string(notes.begin(), notes.end()) + " " +
                                              std::string(picture.begin(), picture.end()));
            }
            EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
            std::sort(entries.begin(), entries.end());
            std::vector<std::string> records;
            for (auto& entry : entries) records.push_back(entry.first + entry.second);
            contents.push_back(std::move(records));
        }
        return contents;
    }

    static void ExpectSound(const std::filesystem::path& path) {
        const auto report = CheckTableFile(path);
        for (const auto& problem : report.problems) ADD_FAILURE() << problem;
        testing::ExpectVerifiesClean(path);
    }

    TestSandbox sandbox_;
};

TEST_F(WholeTableCopy, PacksAndCopiesKeepEveryIndex) {
    struct Case {
        const char* name;
        std::uint32_t blockSize;
        bool reusedBlocks;
        bool pack;          // else a copy into a new table
        const char* order;  // the index of the copying cursor
    };
    const std::vector<Case> cases = {
        {"pack, 4 KB", 4096, false, true, ""},
        {"pack, 16 KB", 16384, false, true, ""},
        {"pack, reused blocks", 4096, true, true, ""},
        {"copy, 4 KB", 4096, false, false, "ById"},
        {"copy by name, 16 KB", 16384, false, false, "ByName"},
        {"copy, reused blocks", 4096, true, false, "ByHired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = sandbox_.root() / (std::string(c.name) + ".ff2");
        Fill(path, c.blockSize, c.reusedBlocks);
        auto source = Table::Open(path);
        const auto before = Contents(*source);
        ASSERT_GT(before[0].size(), 2000u);
        if (c.pack) {
            source.reset();
            PackTable(path);
            ExpectSound(path);
            auto packed = Table::Open(path);
            EXPECT_EQ(Contents(*packed), before);
            continue;
        }
        const auto copyPath = sandbox_.root() / (std::string(c.name) + " copy.ff2");
        auto copy = CreateTableLike(*source, copyPath);
        Cursor all(*source, c.order);
        EXPECT_EQ(CopyRecords(all, *copy), before[0].size());
        EXPECT_EQ(Contents(*copy), before);
        copy.reset();
        ExpectSound(copyPath);
    }
}

// The index of a source whose keys no longer match its records (a damaged key) is not trusted:
// the copy builds that index from the records themselves, and verifies clean.
TEST_F(WholeTableCopy, RebuildsAnIndexThatDoesNotMatchItsRecords) {
    const auto path = sandbox_.root() / "damaged.ff2";
    Fill(path, 4096, false);
    {
        // Changes one key byte in a leaf page of ByName (index 2).
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<std::uint8_t> block(4096);
        bool changed = false;
        for (std::uint64_t number = 1; !changed && file.read(reinterpret_cast<char*>(block.data()), 4096); ++number) {
            const bool leafOfByName = std::memcmp(block.data(), "FFIH", 4) == 0 && block[index::kIndexBlockType] == 1 &&
                                      block[index::kIsLeafPage] == 1 && LoadU16(block.data() + index::kIndexNumber) == 2 &&
                                      LoadU32(block.data() + index::kKeyCount) > 10;
            if (number == 1 || !leafOfByName) continue;
            const std::uint32_t max = LoadU32(block.data() + index::kMaxKeyCount);
            const std::size_t key = index::kEntries + 8 * max + LoadU16(block.data() + index::kKeyLength) * 5;
            block[key + 2] ^= 0x01;
            file.seekp(static_cast<std::streamoff>((number - 1) * 4096));
            file.write(reinterpret_cast<const char*>(block.data()), 4096);
            changed = true;
        }
        ASSERT_TRUE(changed);
    }
    ASSERT_FALSE(CheckTableFile(path).sound());
    auto source = Table::Open(path);
    const auto copyPath = sandbox_.root() / "copy.ff2";
    auto copy = CreateTableLike(*source, copyPath);
    Cursor all(*source, 0);
    EXPECT_EQ(CopyRecords(all, *copy), 3000u);
    copy.reset();
    ExpectSound(copyPath);
}

// Inserts in random order: a full leaf first gives entries to a neighbour with room, so the
// pages of the index end up fuller than the two thirds that splits alone leave, and the file
// still verifies clean.
TEST(IndexFill, RandomInsertsLeaveLeavesMostlyFull) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "scrambled.ff2";
    constexpr int kRecords = 20000;
    {
        auto table = Table::Create(path, testing::PeopleDictionary());
        table->BeginTransaction();
        for (int i = 0; i < kRecords; ++i) {
            const int id = static_cast<int>((static_cast<std::int64_t>(i) * 7919) % kRecords);
            RecordBuffer record = Person(table->dictionary(), id, "n" + std::to_string((id * 31) % 977));
            table->Insert(record);
        }
        table->Commit();
    }
    const auto report = CheckTableFile(path);
    for (const auto& problem : report.problems) ADD_FAILURE() << problem;
    testing::ExpectVerifiesClean(path);
    // ById's pages from the index header: Int32 keys (5 bytes) give 312 entries per 4 KB leaf.
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> block(4096);
    file.read(reinterpret_cast<char*>(block.data()), 4096);
    const std::uint32_t indexHeader = LoadU32(block.data() + header::kIndexHeaderBlockNum);
    file.seekg(static_cast<std::streamoff>(indexHeader) * 4096);
    file.read(reinterpret_cast<char*>(block.data()), 4096);
    const auto pages = LoadI32(block.data() + index::kRowPageCount + 4 * 1);
    const double fill = kRecords / (312.0 * pages);
    EXPECT_GT(fill, 0.8) << pages << " pages";
    auto table = Table::Open(path);
    Cursor byId(*table, "ById");
    std::int64_t expected = 0;
    for (bool found = byId.First(); found; found = byId.Next()) ASSERT_EQ(std::get<std::int64_t>(byId.Record().Get(0)), expected++);
    EXPECT_EQ(expected, kRecords);
}

}  // namespace
}  // namespace vantrel::storage
