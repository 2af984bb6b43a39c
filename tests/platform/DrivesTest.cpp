// The fixed drives and the rule that keeps a walk on its drive.
#include "platform/Drives.h"

#include "TestSandbox.h"

#include <gtest/gtest.h>

#include <set>

namespace vantrel::platform {
namespace {

#ifndef _WIN32
// Four lines go in and three mounts come out: a line that does not parse is skipped and does not
// spoil the rest.
TEST(Drives, MountInfoLinesGiveDeviceMountPointAndFileSystem) {
    const auto mounts = mount_info::Parse(
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "36 27 8:17 / /mnt/old\\040disk rw,noatime shared:5 master:1 - ext3 /dev/sdb1 rw\n"
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "a line that is not one\n");
    // Must be an ASSERT, since the lines below index into the vector.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].device, "254:0");
    EXPECT_EQ(mounts[0].mountPoint, "/");
    // The mount table writes a blank in a path as the octal escape \040, which the parser has to
    // turn back.
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/old disk");
    // The file system type comes after the lone dash. This line has two optional fields before the
    // dash and the first line has none, so a fixed column would not find it.
    EXPECT_EQ(mounts[1].fileSystem, "ext3");
    EXPECT_EQ(mounts[2].fileSystem, "proc");
}

// Whatever this machine has: folders only, each once, and never /proc or /sys.
TEST(Drives, FixedDriveRootsAreFoldersOfRealDisksEachOnce) {
    const auto roots = FixedDriveRoots();
    const std::set<std::filesystem::path> unique(roots.begin(), roots.end());
    EXPECT_EQ(unique.size(), roots.size());
    for (const auto& root : roots) {
        EXPECT_TRUE(std::filesystem::is_directory(root)) << root;
        EXPECT_NE(root, "/proc");
        EXPECT_NE(root, "/sys");
    }
}

TEST(Drives, AWalkEntersRealFoldersOfItsDriveOnly) {
    testing::TestSandbox sandbox;
    const auto root = sandbox.root();
    std::filesystem::create_directories(root / "real" / "below");
    // The link target is relative to the link's own folder, so loop leads back to the sandbox
    // root. A walk that followed it would go round through real/loop/real/loop.
    std::filesystem::create_directory_symlink("..", root / "real" / "loop");
    std::ofstream(root / "file") << "x";
    const DriveWalkFilter filter(root);
    EXPECT_TRUE(filter.Enters(root / "real"));
    EXPECT_TRUE(filter.Enters(root / "real" / "below"));
    EXPECT_FALSE(filter.Enters(root / "real" / "loop"));
    EXPECT_FALSE(filter.Enters(root / "file"));
    EXPECT_FALSE(filter.Enters(root / "missing"));
    EXPECT_FALSE(filter.Enters("/proc")) << "another file system";
}
#endif

}  // namespace
}  // namespace vantrel::platform
