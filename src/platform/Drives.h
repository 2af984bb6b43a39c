// The computer's fixed drives, for a search over every local disk, and the rule that keeps such
// a search on the drive it started on. On Windows a fixed drive is a drive letter of the fixed
// type; on Linux it is a mount of a local block device that is not removable (no loop, RAM,
// optical or network device). Plain C++, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// The root folder of each fixed drive, each once ("C:\", "/", "/home").
std::vector<std::filesystem::path> FixedDriveRoots();

// Decides which folders a walk down from one drive root enters: real folders of that same drive
// only. Symbolic links, junctions and the mounts of other file systems are never entered (they
// lead to loops, to /proc, or to another drive searched on its own), and on Windows neither are
// folders marked as system.
class DriveWalkFilter {
public:
    explicit DriveWalkFilter(const std::filesystem::path& driveRoot);
    bool Enters(const std::filesystem::path& folder) const;

private:
    std::uint64_t drive_ = 0;
    bool valid_ = false;
};

namespace mount_info {
// One line of Linux's /proc/self/mountinfo: the device as "major:minor", the mount point with
// its escapes (\040 for a blank) undone, and the file system type.
struct Mount {
    std::string device;
    std::filesystem::path mountPoint;
    std::string fileSystem;
};
std::vector<Mount> Parse(std::string_view text);
}  // namespace mount_info

}  // namespace vantrel::platform
