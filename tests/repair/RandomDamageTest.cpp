// Random damage, as the repair fuzz target makes it but with fixed seeds: a few bytes or words of
// a sound table changed anywhere but in its dictionary. One repair must leave a table that
// verifies clean and that the table engine opens, and a second repair must find nothing to do.
#include "RepairFixtures.h"
#include "TestSandbox.h"

#include "storage/Format.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace vantrel::testing {
namespace {

bool IsDictionaryBlock(const File& file, storage::BlockNumber block) {
    const std::uint8_t* p = file.data() + std::uint64_t{block} * GoodTable::kBlockSize;
    return storage::KindOfBlock(p) == storage::BlockKind::Stream;
}

// Some changes at random places: single bytes, or a word set to a value that means something
// in the file (a block number, none, zero).
File Damaged(const File& good, std::uint32_t seed) {
    File bytes = good;
    std::minstd_rand random(seed);
    const std::uint32_t blocks = BlockCount(bytes);
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < changes; ++n) {
        storage::BlockNumber block = 0;
        do block = static_cast<storage::BlockNumber>(random() % blocks);
        while (IsDictionaryBlock(bytes, block));
        // Mostly the headers of blocks and their first rows, where the structure lives.
        const auto offset = static_cast<std::uint32_t>(random() % 2 == 0 ? random() % 160 : random() % GoodTable::kBlockSize);
        std::uint8_t* p = BlockAt(bytes, block) + (offset & ~3u);
        switch (random() % 4) {
            case 0: p[offset % 4] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 1: p[offset % 4] = static_cast<std::uint8_t>(random()); break;
            case 2: storage::StoreU32(p, static_cast<std::uint32_t>(random() % (blocks + 1))); break;
            default: storage::StoreU32(p, random() % 2 == 0 ? storage::kNoBlock : 0); break;
        }
    }
    return bytes;
}

class RandomDamage : public GoodTableSuite<std::uint32_t> {};

TEST_P(RandomDamage, OneRepairLeavesATableTheEngineOpensAndASecondFindsNothing) {
    const File bytes = Damaged(good_->bytes, GetParam());
    const auto path = sandbox_->root() / ("damaged " + std::to_string(GetParam()) + ".ff2");
    WriteBytes(path, bytes);

    const EngineRun repair = RunEngine(path, RunKind::Repair);
    const EngineRun verify = RunEngine(path, RunKind::Verify);
    EXPECT_TRUE(verify.errors.empty()) << "after the repair:\n" << verify.Describe() << "the repair:\n" << repair.Describe();
    try {
        storage::Table::Open(path).reset();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the engine refuses the repaired table: " << error.what() << "\nthe repair:\n" << repair.Describe();
    }
    const File repaired = ReadBytes(path);
    const EngineRun again = RunEngine(path, RunKind::Repair);
    EXPECT_TRUE(again.errors.empty() && again.fixes.empty()) << again.Describe();
    EXPECT_EQ(ReadBytes(path), repaired) << "a second repair changed the file";
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RandomDamage, ::testing::Range(std::uint32_t{1}, std::uint32_t{41}));

}  // namespace
}  // namespace vantrel::testing
