/*
 * Starts a real helper program at CHILD_HELPER_PATH and judges ChildProcess by the text it
 * collects and by how the child ended, on its own or killed.
 */
#include "platform/ChildProcess.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(ChildProcess, PassesArgumentsUnchangedAndReportsTheExitStatus) {
    // Blanks, quotes and backslashes must reach the program as they are, without a shell.
    auto child = ChildProcess::Start(CHILD_HELPER_PATH, {"--exit", "7", "two words", "a \"quoted\" \\ end\\"});
    const ChildExit exit = child.Wait();
    EXPECT_FALSE(exit.killed);
    EXPECT_EQ(exit.exitCode, 7);
    const std::string& output = child.Output();
    // The helper puts brackets around each argument, so a split at the blank would show up as
    // [two] and [words].
    EXPECT_NE(output.find("[two words]"), std::string::npos) << output;
    EXPECT_NE(output.find("[a \"quoted\" \\ end\\]"), std::string::npos) << output;
}

TEST(ChildProcess, KillEndsAChildThatSaidItWasReady) {
    auto child = ChildProcess::Start(CHILD_HELPER_PATH, {});
    // Wait for output first: a child killed before it printed would fail the check for ready
    // below.
    ASSERT_TRUE(child.WaitForOutput(std::chrono::seconds(20)));
    child.Kill();
    EXPECT_TRUE(child.Wait().killed);
    EXPECT_NE(child.Output().find("ready"), std::string::npos);
}

TEST(ChildProcess, AMissingProgramRaises) {
    EXPECT_THROW(ChildProcess::Start(std::string(CHILD_HELPER_PATH) + ".missing", {}), SystemError);
}

}  // namespace
}  // namespace vantrel::platform
