// The engine against a simple in-memory model: random inserts, updates, deletes and BLOB writes,
// with the structural self-check and a comparison of every record after each round.
#include "RepairCheck.h"
#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "storage/Cursor.h"
#include "storage/SelfCheck.h"
#include "storage/Table.h"
#include "storage/TableOps.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vantrel::storage {
namespace {

using testing::TestSandbox;

// Applies the same random changes to a table and to a std::map, then requires the two to agree.
// Each round is one transaction of 1500 steps, compared through the open table after its commit.
// Once the table is closed, the file is checked, reopened and compared, then packed and put
// through the same checks again. The model must change together with the table at each step,
// because later steps choose insert, update or delete by what the model holds.
struct ModelRecord {
    std::string name;
    double hired = 0;
    std::vector<std::uint8_t> notes;
    // Kept apart from notes because a BLOB may be empty: a size of 0 can be drawn, and such a
    // field must still read as not null.
    bool hasNotes = false;
};

std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::size_t RandomBlobSize(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return random() % 50;
        case 1: return random() % 5000;
        // Gives 4000 to 4199 bytes.
        case 2: return 4000 + random() % 200;  // around one content segment
        default: return random() % 40000;
    }
}

class ModelTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void ExpectSameAsModel(Table& table) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(table.recordCount(), model_.size());
        Cursor byId(table, "ById");
        auto expected = model_.begin();
        // Both sides run in ascending id order, the map by its key and the cursor by its index, so
        // one pass in step compares them.
        for (bool found = byId.First(); found; found = byId.Next(), ++expected) {
            // Must come before the reads below, which would otherwise dereference the end of the
            // map when the cursor yields too many records.
            ASSERT_NE(expected, model_.end());
            const RecordBuffer record = byId.Record();
            ASSERT_EQ(std::get<std::int64_t>(record.Get(0)), expected->first);
            EXPECT_EQ(record.GetText(1), expected->second.name);
            EXPECT_EQ(record.GetNumber(2), expected->second.hired);
            EXPECT_EQ(record.IsNull(5), !expected->second.hasNotes);
            if (expected->second.hasNotes) {
                EXPECT_EQ(table.ReadBlob(byId.ref(), 5), expected->second.notes);
            }
        }
        // Catches the opposite case, a cursor that stops while the model still has records.
        EXPECT_EQ(expected, model_.end());
    }

    void ExpectSound(const std::filesystem::path& path) {
        const auto report = CheckTableFile(path);
        for (const auto& problem : report.problems) ADD_FAILURE() << problem;
        testing::ExpectVerifiesClean(path);
        EXPECT_EQ(report.records, model_.size());
    }

    std::map<std::int64_t, ModelRecord> model_;
};

TEST_P(ModelTest, RandomChangesKeepTheFileSoundAndTheRecordsRight) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "people.ff2";
    const std::uint32_t blockSize = GetParam();
    // Seeding with the block size makes each run repeatable and gives each size its own sequence.
    // Adding or moving a draw changes everything after it.
    std::mt19937 random(blockSize);  // results fit 32 bits
    const Dictionary dictionary = testing::PeopleDictionary(blockSize);
    {
        auto table = Table::Create(path, dictionary, blockSize);
        const Dictionary& d = table->dictionary();
        for (int round = 0; round < 8; ++round) {
            table->BeginTransaction();
            for (int op = 0; op < 1500; ++op) {
                const std::int64_t id = static_cast<std::int64_t>(random() % 3000);
                const auto found = model_.find(id);
                // An absent id is inserted for 0..5 and left alone for 6..9; a present id is
                // deleted for 0..2 and updated for 3..9.
                const auto action = random() % 10;
                if (found == model_.end() && action < 6) {
                    // Braces evaluate their items from left to right, so the draws for name, date
                    // and notes keep a fixed order.
                    ModelRecord m{"Name " + std::to_string(random() % 50), 40000.0 + static_cast<double>(random() % 3000), {}, random() % 2 == 0};
                    BlobValues blobs;
                    // The model and the table get the same bytes. Without notes no entry is made,
                    // and the field is expected to be null.
                    if (m.hasNotes) blobs[5] = m.notes = RandomBytes(random, RandomBlobSize(random));
                    RecordBuffer record = testing::Person(d, id, m.name, m.hired);
                    table->Insert(record, blobs);
                    model_[id] = m;
                } else if (found != model_.end() && action < 3) {
                    Cursor byId(*table, "ById");
                    ASSERT_TRUE(byId.Seek({id}));
                    table->Delete(byId.ref());
                    model_.erase(found);
                } else if (found != model_.end()) {
                    Cursor byId(*table, "ById");
                    ASSERT_TRUE(byId.Seek({id}));
                    RecordBuffer record = byId.Record();
                    found->second.name = "Renamed " + std::to_string(random() % 50);
                    record.Set(1, found->second.name);
                    BlobValues blobs;
                    // Half of the updates pass no entry for field 5, and the model then keeps its
                    // notes, so the stored BLOB has to survive an update of the name alone.
                    if (random() % 2) {
                        found->second.hasNotes = random() % 3 != 0;
                        found->second.notes = found->second.hasNotes ? RandomBytes(random, RandomBlobSize(random)) : std::vector<std::uint8_t>{};
                        // An entry holding nullopt sets the field to null, unlike a missing entry.
                        // One in three BLOB changes takes this path.
                        blobs[5] = found->second.hasNotes ? std::optional(found->second.notes) : std::nullopt;
                    }
                    table->Update(byId.ref(), record, blobs);
                }
            }
            table->Commit();
            ExpectSameAsModel(*table);
        }
    }
    ExpectSound(path);
    {
        // Opened anew, so the comparison rests on what reached the file rather than on the state
        // of the earlier table object.
        auto table = Table::Open(path);
        ExpectSameAsModel(*table);
    }
    // Packing may move records and BLOBs, but the model stays as it is: the same ids and contents
    // must come back.
    PackTable(path);
    ExpectSound(path);
    auto packed = Table::Open(path);
    ExpectSameAsModel(*packed);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ModelTest, ::testing::Values(4096u, 16384u, 65536u));

}  // namespace
}  // namespace vantrel::storage
