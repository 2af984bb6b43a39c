// Records that break a rule of their table while the table needs a pack: the pack keeps every
// record it can read, completing a value or emptying a damaged BLOB where that lets the record
// stay, and sets aside the records the table cannot hold; each such record gets a line in the
// side file and the verdict counts them.
#include "RepairFixtures.h"
#include "TestSandbox.h"

#include "repair/PackSalvage.h"
#include "storage/Format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

namespace h = storage::header;
using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct BadRecord {
    const char* name;
    std::function<void(File&, const GoodTable&)> damage;
    std::size_t completed;
    std::size_t setAside;
    const char* line;  // the start of the side file's line
    const char* verdict;
};

void SetId(File& f, storage::RefNum record, std::int32_t id) { storage::StoreU32(At(f, record + 1), static_cast<std::uint32_t>(id)); }

const BadRecord kBadRecords[] = {
    {"KeyTheUniqueIndexHoldsAlready", [](File& f, const GoodTable& g) { SetId(f, g.activeRecord, 2); }, 0, 1,
     "Set aside, Key violation: index \"ById\"", "1 record that the table cannot hold (a key it holds already) set aside."},
    {"RequiredFieldWithoutValue", [](File& f, const GoodTable& g) { At(f, g.activeRecord + 1 + g.nullFlagsOffset)[0] |= 1; },
     1, 0, "Kept, no value in Id, the empty value given: Id=0; Name=Name 1;",
     "1 record kept with a value completed or a damaged BLOB emptied."},
    {"BlobLongerThanItsContents",
     [](File& f, const GoodTable& g) {
         std::uint8_t* length = At(f, g.smallBlob + storage::blob::kBlobLength);
         storage::StoreU32(length, storage::LoadU32(length) + 1);
     },
     1, 0, "Kept, the BLOB of Notes could not be read (", "1 record kept with a value completed or a damaged BLOB emptied."},
};

class Salvage : public GoodTableSuite<BadRecord> {};

TEST_P(Salvage, KeepsEveryReadableRecordInTheTableOrTheSideFile) {
    const BadRecord& c = GetParam();
    File bytes = good_->bytes;
    c.damage(bytes, *good_);
    // A damage that needs a pack.
    storage::StoreU64(At(bytes, h::kDeletedBlobHead), 4096 + 29);
    const auto path = sandbox_->root() / (std::string(c.name) + ".ff2");
    WriteBytes(path, bytes);

    const EngineRun repair = RunEngine(path, RunKind::Repair);
    EXPECT_THAT(repair.verdict, HasSubstr("The table was packed.")) << repair.Describe();
    EXPECT_THAT(repair.verdict, HasSubstr(c.verdict)) << repair.Describe();
    EXPECT_THAT(repair.verdict, HasSubstr("Each is listed in " + repair::SalvageFilePath(path).string() + "."));
    EXPECT_EQ(repair.outcome.recordsCompleted, c.completed);
    EXPECT_EQ(repair.outcome.recordsSetAside, c.setAside);
    EXPECT_EQ(VerdictSeverity(repair.outcome), 2);

    const auto side = Lines(repair::SalvageFilePath(path));
    ASSERT_EQ(side.size(), c.completed + c.setAside);
    EXPECT_THAT(side.front(), ::testing::StartsWith(c.line));

    const EngineRun verify = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(verify.errors.empty()) << verify.Describe();
    const TableImage image = ImageOf(path);  // the engine opens it
    EXPECT_EQ(image.size() + c.setAside, good_->image.size());
    for (const auto& [id, record] : good_->image)
        if (id != 1 && id != 2 && id != 3) {
            EXPECT_EQ(image.at(id), record) << id;
        }

    const File repaired = ReadBytes(path);
    const EngineRun again = RunEngine(path, RunKind::Repair);
    EXPECT_TRUE(again.errors.empty() && again.fixes.empty()) << again.Describe();
    EXPECT_EQ(ReadBytes(path), repaired);
    EXPECT_EQ(Lines(repair::SalvageFilePath(path)).size(), side.size());
}

INSTANTIATE_TEST_SUITE_P(EachKind, Salvage, ::testing::ValuesIn(kBadRecords),
                         [](const ::testing::TestParamInfo<BadRecord>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantrel::testing
