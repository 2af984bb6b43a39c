// The checks' view of a table file: blocks read in order come from runs read past the block
// cache, and must still show every change of the running update, and none of a dropped one.
#include "RepairFixtures.h"
#include "repair/BlockFile.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

File BlockOf(const File& file, storage::BlockNumber block) {
    const auto* start = file.data() + std::uint64_t{block} * GoodTable::kBlockSize;
    return File(start, start + GoodTable::kBlockSize);
}

std::uint32_t SignatureOf(const File& bytes) { return storage::LoadU32(bytes.data()); }

class BlockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = sandbox_.root() / "people.ff2";
        original_ = MakeGoodTable(path_).bytes;
        // Blocks 1 to 64 make the first run; the changed block lies inside it.
        ASSERT_GT(BlockCount(original_), 70u);
    }

    TestSandbox sandbox_;
    std::filesystem::path path_;
    File original_;
    static constexpr storage::BlockNumber kChanged = 40;
};

TEST_F(BlockFileTest, AWalkInOrderReadsEveryBlockAsTheFileHoldsIt) {
    BlockFile file(path_, true);
    // The signature of a block no walk has reached yet, and of one past the first run.
    EXPECT_EQ(file.Signature(kChanged), SignatureOf(BlockOf(original_, kChanged)));
    EXPECT_EQ(file.Signature(BlockCount(original_) - 1), SignatureOf(BlockOf(original_, BlockCount(original_) - 1)));
    EXPECT_FALSE(file.Signature(BlockCount(original_)).has_value());
    for (storage::BlockNumber b = 0; b < BlockCount(original_); ++b) ASSERT_EQ(file.Read(b), BlockOf(original_, b)) << "block " << b;
}

TEST_F(BlockFileTest, ReadsInOrderShowTheRunningUpdateAndNotADroppedOne) {
    BlockFile file(path_, false);
    File changed = BlockOf(original_, kChanged);
    changed[0] ^= 0xFF;  // the signature, so that the remembered one must follow too
    changed[GoodTable::kBlockSize - 1] ^= 0xFF;

    const auto expectBlock = [&](const File& bytes, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(file.Read(kChanged), bytes);
        File viewed;
        EXPECT_TRUE(file.View(kChanged, [&](const std::uint8_t* b) { viewed.assign(b, b + GoodTable::kBlockSize); }));
        EXPECT_EQ(viewed, bytes);
        EXPECT_EQ(file.Signature(kChanged), SignatureOf(bytes));
    };
    // Reads up to the block, in a run read anew: a walk to the end first moves the run away.
    const auto walkFromStart = [&] {
        for (storage::BlockNumber b = 0; b < BlockCount(original_); ++b) file.Read(b);
        for (storage::BlockNumber b = 0; b < kChanged; ++b) file.Read(b);
    };

    file.BeginUpdate();
    walkFromStart();  // the run that holds the block is read before the change
    file.Write(kChanged, changed);
    expectBlock(changed, "written into the current run");
    walkFromStart();  // a run read after the change takes it from the cache
    expectBlock(changed, "read again in a new run");
    file.AbandonUpdate();
    expectBlock(BlockOf(original_, kChanged), "after the update was dropped");
    walkFromStart();
    expectBlock(BlockOf(original_, kChanged), "in a run read after the update was dropped");
}

}  // namespace
}  // namespace vantrel::testing
