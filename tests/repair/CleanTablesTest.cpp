// Every table that the engine writes verifies without error, and a repair leaves it byte for
// byte as it was: the sample database, every block size, emptied tables and packed tables.
#include "RepairFixtures.h"
#include "TestSandbox.h"
#include "repair/RepairLog.h"
#include "storage/TableOps.h"
#include "tools/sample/SampleDatabase.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

// Expects a table that nobody holds open. The bytes are compared once, after both runs, so a write
// by either the verification or the repair is caught.
void ExpectCleanAndUntouched(const std::filesystem::path& path) {
    const File before = ReadBytes(path);
    const EngineRun verify = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(verify.errors.empty()) << path << "\n" << verify.Describe();
    EXPECT_EQ(verify.verdict, "Verification complete. No errors were found.");
    const EngineRun repair = RunEngine(path, RunKind::Repair);
    // A fix reported without an error would also mean that the repair touched a sound table, so
    // both lists must be empty.
    EXPECT_TRUE(repair.errors.empty() && repair.fixes.empty()) << path << "\n" << repair.Describe();
    EXPECT_EQ(ReadBytes(path), before) << path;
}

TEST(CleanTables, SampleDatabase) {
    TestSandbox sandbox;
    sample::SampleOptions options;
    options.employees = 12;
    options.years = 2;
    options.lastDay = 45000;
    options.scrambleKey = "key";
    const auto folder = sandbox.root() / "sample";
    sample::WriteSampleDatabase(folder, options);
    const auto files = TableFilesIn(folder);
    // The loop only sees the files that exist; this count is what notices a table that was not
    // written.
    EXPECT_EQ(files.size(), sample::SampleTableNames().size());
    for (const auto& file : files) ExpectCleanAndUntouched(file);
}

// The parameter is the block size in bytes, given to both the dictionary and the table.
class EveryBlockSize : public ::testing::TestWithParam<std::uint32_t> {};

// Inserts with BLOBs of every size, updates, deletes that free BLOB blocks and index pages,
// and inserts after them that reuse those blocks.
TEST_P(EveryBlockSize, ChangedTableVerifiesClean) {
    TestSandbox sandbox;
    const std::uint32_t blockSize = GetParam();
    const auto path = sandbox.root() / "people.ff2";
    {
        auto table = storage::Table::Create(path, PeopleDictionary(blockSize), blockSize);
        std::vector<storage::RefNum> refs;
        table->BeginTransaction();
        for (int id = 0; id < 400; ++id) {
            // 400 records share 50 names, so each name occurs eight times.
            storage::RecordBuffer record = Person(table->dictionary(), id, "P" + std::to_string(id % 50), 44000 + id % 90);
            storage::BlobValues blobs;
            // Sizes run from an empty BLOB for id 0 to 69630 bytes for id 330, and start again at
            // 685 for id 335. Ids divisible by 55 get a BLOB in both fields.
            if (id % 5 == 0) blobs[5] = File(static_cast<std::size_t>(id) * 211 % 70000, static_cast<std::uint8_t>(id));
            if (id % 11 == 0) blobs[6] = File(3000, 1);
            refs.push_back(table->Insert(record, blobs));
        }
        table->Commit();
        table->BeginTransaction();
        for (std::size_t i = 0; i < refs.size(); i += 3) table->Delete(refs[i]);
        table->Commit();
        table->BeginTransaction();
        // Starting at 1 in steps of 9 gives 1, 10, 19 and so on, none divisible by 3, so no update
        // reaches a record deleted above.
        for (std::size_t i = 1; i < refs.size(); i += 9) {
            storage::RecordBuffer record = table->Read(refs[i]);
            record.Set(1, std::string("Changed"));
            table->Update(refs[i], record, {{5, File(5000, 3)}});
        }
        table->Commit();
        table->BeginTransaction();
        // The new ids start at 1000, clear of the 0 to 399 used before.
        for (int id = 1000; id < 1100; ++id) {
            storage::RecordBuffer record = Person(table->dictionary(), id, "Later");
            table->Insert(record, {{5, File(100, 4)}});
        }
        table->Commit();
    }
    ExpectCleanAndUntouched(path);
    // Packing rewrites a file that has been through deletes and updates, and its result must pass
    // the same checks.
    storage::PackTable(path);
    ExpectCleanAndUntouched(path);
}

// The powers of two from 4096 to 65536, each run as a test of its own.
INSTANTIATE_TEST_SUITE_P(Sizes, EveryBlockSize, ::testing::Values(4096u, 8192u, 16384u, 32768u, 65536u));

// A table can be without records in two ways: never filled, or filled and then cleared, which
// leaves the blocks its records once used behind.
TEST(CleanTables, EmptyAndEmptiedTables) {
    TestSandbox sandbox;
    const auto empty = sandbox.root() / "empty.ff2";
    // Dropping the returned pointer at once closes the table before the check opens it.
    storage::Table::Create(empty, PeopleDictionary(), 4096).reset();
    ExpectCleanAndUntouched(empty);

    const auto emptied = sandbox.root() / "emptied.ff2";
    {
        auto table = storage::Table::Create(emptied, PeopleDictionary(), 4096);
        std::vector<storage::RefNum> refs;
        table->BeginTransaction();
        for (int id = 0; id < 700; ++id) {
            storage::RecordBuffer record = Person(table->dictionary(), id, "X");
            refs.push_back(table->Insert(record, {{5, File(50, 1)}}));
        }
        table->Commit();
        // The deletes have a transaction of their own, so they work on committed records.
        table->BeginTransaction();
        for (const auto ref : refs) table->Delete(ref);
        table->Commit();
    }
    ExpectCleanAndUntouched(emptied);
}

}  // namespace
}  // namespace vantrel::testing
