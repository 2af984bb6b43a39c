// The used data block chain as the chain manager sees it: sound chains in any block order, and
// breaks, orphans and loops, with what a repair makes of them.
#include "RepairFixtures.h"
#include "TestSandbox.h"
#include "repair/FFChain.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vantrel::testing {
namespace {

// In the tables below this stands for the end of a chain, or for a header that names no first
// block.
constexpr BlockNumber X = storage::kNoBlock;

// One scan of the data blocks with the judgement and the repair expected of it. The pairs in
// writes differ by their source: joining gives (end of one chain, start of the next), appending
// gives (orphan, block it follows).
struct ChainCase {
    const char* name;
    std::vector<TffChainItem> scanned;  // (block, next, prev) in scan order
    BlockNumber first;                  // the header's FirstDataBlock
    bool valid;
    bool orphans;
    std::vector<BlockNumber> repaired;  // the chain after joining and appending
    std::vector<std::pair<BlockNumber, BlockNumber>> writes;  // link and append calls
};

// GoogleTest calls this when it prints a parameter, so a failure shows the case name instead of
// the raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

// A link counts only if both ends agree. In Break, 1-2 and 3-4 are sound pieces and joining writes
// {2, 3}; when the header names 3 instead, that piece goes first and the write is {4, 1}. In
// LinksThatDisagree, block 1 points to 2 but 2 points back to 7, so 2 is an orphan like 3, and
// both are appended after 1. The first of AllOrphans has nothing to follow, hence {1, X}.
const ChainCase kChains[] = {
    {"NoDataBlocks", {}, X, true, false, {}, {}},
    {"Ascending", {{1, 2, X}, {2, 3, 1}, {3, X, 2}}, 1, true, false, {1, 2, 3}, {}},
    {"Descending", {{1, X, 2}, {2, 1, 3}, {3, 2, X}}, 3, true, false, {3, 2, 1}, {}},
    {"OneThreeTwo", {{1, 3, X}, {2, X, 3}, {3, 2, 1}}, 1, true, false, {1, 3, 2}, {}},
    {"TwoFourOneThree", {{1, 3, 4}, {2, 4, X}, {3, X, 1}, {4, 1, 2}}, 2, true, false, {2, 4, 1, 3}, {}},
    {"SingleBlock", {{5, X, X}}, 5, true, false, {5}, {}},
    {"Break", {{1, 2, X}, {2, X, 1}, {3, 4, X}, {4, X, 3}}, 1, false, false, {1, 2, 3, 4}, {{2, 3}}},
    {"BreakBeforeTheHeadersFirst", {{1, 2, X}, {2, X, 1}, {3, 4, X}, {4, X, 3}}, 3, false, false, {3, 4, 1, 2}, {{4, 1}}},
    {"TwoOrphansAfterAChain", {{1, 2, X}, {2, X, 1}, {3, X, X}, {4, X, X}}, 1, false, true, {1, 2, 3, 4}, {{3, 2}, {4, 3}}},
    {"OrphanInTheMiddle", {{1, 3, X}, {2, X, X}, {3, X, 1}}, 1, false, true, {1, 3, 2}, {{2, 3}}},
    {"AllOrphans", {{1, X, X}, {2, X, X}, {3, X, X}}, X, false, true, {1, 2, 3}, {{1, X}, {2, 1}, {3, 2}}},
    {"LoneBlockNotNamedByTheHeader", {{5, X, X}}, X, false, false, {5}, {}},
    {"Loop", {{1, 2, 2}, {2, 1, 1}}, 1, false, false, {1, 2}, {}},
    {"LinksThatDisagree", {{1, 2, X}, {2, X, 7}, {3, X, X}}, 1, false, true, {1, 2, 3}, {{2, 1}, {3, 2}}},
};

class Chains : public ::testing::TestWithParam<ChainCase> {};

// The order of calls matters: blocks are added first, Resolve builds the chains from the header's
// first block, and the judgement is read before the repair steps alter it. Joining comes before
// appending, so that orphans land behind the last joined piece.
TEST_P(Chains, AreJudgedByLinksThatAgreeAndJoinedInOrder) {
    const ChainCase& c = GetParam();
    TffChainMgr manager;
    for (const auto& item : c.scanned) manager.Add(item.BlockNum, item.NextBlockNum, item.PrevBlockNum);
    manager.Resolve(c.first);
    // A lone block has no links to agree on, yet the one-block cases expect no orphan; whether
    // such a block is valid then depends on the header naming it.
    manager.PromoteSingleOrphan();
    EXPECT_EQ(manager.IsValid(), c.valid);
    EXPECT_EQ(manager.HasOrphans(), c.orphans);

    // Both callbacks fill one list, so the order between joins and appends is checked as well.
    std::vector<std::pair<BlockNumber, BlockNumber>> writes;
    manager.JoinChains([&](BlockNumber a, BlockNumber b) { writes.emplace_back(a, b); });
    manager.AppendOrphans([&](BlockNumber a, BlockNumber b) { writes.emplace_back(a, b); });
    // In the Loop case nothing is written, yet the chain must come out valid, so the links at its
    // two ends have to be cleared here.
    manager.TerminateEnds();
    EXPECT_EQ(writes, c.writes);
    std::vector<BlockNumber> order;
    for (const auto& chain : manager.chains())
        for (const auto& item : chain.items()) order.push_back(item.BlockNum);
    EXPECT_EQ(order, c.repaired);
    EXPECT_TRUE(manager.IsValid());
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Chains, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

// Block 9 is never scanned. Block 2 points forward to it from the chain and block 3 points back to
// it, which leaves 3 an orphan.
TEST(ChainManager, FindsAndClearsReferencesOrphansFirst) {
    TffChainMgr manager;
    manager.Add(1, 2, X);
    manager.Add(2, 9, 1);
    manager.Add(3, X, 9);
    manager.Resolve(1);
    // With true the reference found is also cleared, so the next search for 9 moves on to block 2;
    // with false that link stays, and LastBlockNext still gives 9.
    EXPECT_EQ(manager.FindReference(9, true), std::optional<BlockNumber>(3));  // the orphan, its previous link
    EXPECT_EQ(manager.orphans().first().PrevBlockNum, X);
    EXPECT_EQ(manager.FindReference(9, false), std::optional<BlockNumber>(2));
    EXPECT_EQ(manager.FindReference(8, false), std::nullopt);
    EXPECT_EQ(manager.LastBlock(), 2u);
    EXPECT_EQ(manager.LastBlockNext(), 9u);
}

// The engine takes new blocks from the head of the free block chain, so a table whose BLOB
// blocks were freed gets its later data blocks in descending order. Such a table is sound.
TEST(ChainOnDisk, DescendingDataBlocksVerifyCleanAndRepairLeavesTheFileAsItWas) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "reused.ff2";
    {
        // The table lives only in this scope, so it is closed before the file's bytes are read.
        auto table = storage::Table::Create(path, PeopleDictionary(), 4096);
        storage::RecordBuffer big = Person(table->dictionary(), 1, "Big");
        // 60000 bytes need at least 15 blocks of 4096, which the delete then frees for the records
        // that follow.
        const storage::RefNum ref = table->Insert(big, {{5, File(60000, 7)}});
        table->Delete(ref);
        table->BeginTransaction();
        for (int id = 2; id < 600; ++id) {
            storage::RecordBuffer record = Person(table->dictionary(), id, "Person " + std::to_string(id));
            table->Insert(record);
        }
        table->Commit();
    }
    const File before = ReadBytes(path);
    std::vector<BlockNumber> chain;
    // The cap of 100 ends the walk even if the links should form a loop.
    for (BlockNumber b = HeaderU32(before, storage::header::kFirstDataBlock); b != X && chain.size() < 100;
         b = storage::LoadU32(before.data() + std::uint64_t{b} * 4096 + storage::data::kNextDataBlock))
        chain.push_back(b);
    ASSERT_GE(chain.size(), 3u);
    // Guards the test itself: with an ascending chain the checks below would pass without showing
    // anything about reused blocks.
    EXPECT_FALSE(std::is_sorted(chain.begin(), chain.end())) << "the table should reuse freed blocks";

    const EngineRun verify = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(verify.errors.empty()) << verify.Describe();
    const EngineRun repair = RunEngine(path, RunKind::Repair);
    EXPECT_TRUE(repair.errors.empty()) << repair.Describe();
    EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
}  // namespace vantrel::testing
