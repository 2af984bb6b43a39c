// A writer process killed at random moments, over and over: after each kill the table opens
// (rolling back the interrupted commit), passes the structural check and holds exactly the
// records of the transactions that committed.
#include "StorageFixtures.h"
#include "TestSandbox.h"
#include "platform/ChildProcess.h"
#include "platform/Utf8Paths.h"
#include "storage/Cursor.h"
#include "storage/SelfCheck.h"
#include "storage/Table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace vantrel::storage {
namespace {

// Starts the writer program 120 times on one table file, kills it after a random delay, then
// reopens the table and compares it with the state its counter record implies. ExpectedIds gives
// that state: the counter's own id -1 plus the ids of the last three transactions, which are
// numbered from 1. A counter of 12 gives -1 and 100..129, 2 gives -1 and 10..29, and 0 gives -1
// alone. The file carries over between rounds, so the counter must not fall.
std::set<std::int64_t> ExpectedIds(std::int64_t committed) {
    std::set<std::int64_t> ids = {-1};
    for (std::int64_t k = std::max<std::int64_t>(1, committed - 2); k <= committed; ++k)
        for (std::int64_t id = k * 10; id < k * 10 + 10; ++id) ids.insert(id);
    return ids;
}

TEST(Crash, KilledWriterLeavesOnlyCommittedRecords) {
    testing::TestSandbox sandbox;
    const auto path = sandbox.root() / "crash.ff2";
    std::mt19937 random(20261214);
    std::int64_t lastCommitted = 0;
    int kills = 0;
    int interrupted = 0;
    for (int round = 0; round < 120; ++round) {
        auto writer = platform::ChildProcess::Start(CRASH_WRITER_PATH, {platform::Utf8FromPath(path)});
        // The writer prints once its table is open and the counter is read, so the kill lands in
        // its transaction loop.
        ASSERT_TRUE(writer.WaitForOutput(std::chrono::seconds(20))) << writer.Output();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        writer.Kill();
        const platform::ChildExit exit = writer.Wait();
        if (exit.killed) ++kills;
        // The writer returns 1 after an exception, which separates its own failure from a kill.
        ASSERT_NE(exit.exitCode, 1) << writer.Output();

        if (std::filesystem::exists(Journal::PathFor(path))) ++interrupted;
        auto table = Table::Open(path);  // rolls an interrupted commit back
        Cursor byId(*table, "ById");
        ASSERT_TRUE(byId.Seek({std::int64_t{-1}}));
        const std::int64_t committed = std::stoll(byId.Record().GetText(1));
        // Equal is allowed: the kill may land before the round's first commit.
        ASSERT_GE(committed, lastCommitted);
        std::set<std::int64_t> ids;
        for (bool found = byId.First(); found; found = byId.Next()) ids.insert(std::get<std::int64_t>(byId.Record().Get(0)));
        ASSERT_EQ(ids, ExpectedIds(committed)) << "after kill " << round;
        for (bool found = byId.First(); found; found = byId.Next()) {
            const std::int64_t id = std::get<std::int64_t>(byId.Record().Get(0));
            // Even ids carry a BLOB in field 5 whose length follows from the id: 7010 gives 100 +
            // 10 = 110 bytes.
            if (id >= 0 && id % 2 == 0) {
                ASSERT_EQ(table->BlobLength(byId.ref(), 5), static_cast<std::uint64_t>(100 + id % 7000));
            }
        }
        table.reset();
        const auto report = CheckTableFile(path);
        ASSERT_TRUE(report.sound()) << report.problems.front() << " (after kill " << round << ")";
        lastCommitted = committed;
    }
    EXPECT_GE(kills, 100);
    EXPECT_GT(lastCommitted, 10);
    EXPECT_GT(interrupted, 10);  // kills that landed inside a commit
}

}  // namespace
}  // namespace vantrel::storage
