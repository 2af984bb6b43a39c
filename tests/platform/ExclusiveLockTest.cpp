#include "platform/ExclusiveLock.h"

#include "TestSandbox.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

// Each TryTake opens the file anew, as another process would, so a second one inside this
// process meets the lock as the other program does.
TEST(ExclusiveLock, OneOwnerAtATimeUntilItLetsGo) {
    testing::TestSandbox sandbox;
    const auto file = sandbox.root() / "backup.lock";
    auto first = ExclusiveLock::TryTake(file);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ExclusiveLock::TryTake(file));
    EXPECT_TRUE(ExclusiveLock::TryTake(sandbox.root() / "other.lock"));
    first.reset();
    EXPECT_TRUE(ExclusiveLock::TryTake(file)) << "a lock file left behind does not block";
    EXPECT_THROW(ExclusiveLock::TryTake(sandbox.root() / "missing folder" / "x.lock"), SystemError);
}

}  // namespace
}  // namespace vantrel::platform
