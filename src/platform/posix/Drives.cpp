#include "../Drives.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vantrel::platform {
namespace {

std::string ReadSmallFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// mountinfo writes blank, tab, newline and backslash in paths as \ooo octal escapes.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Virtual block devices that no one would call a fixed disk: loop files, RAM disks, zram swap.
bool IsVirtualDevice(const std::string& name) {
    for (const char* prefix : {"loop", "ram", "zram", "nbd"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// A block device is fixed when its disk says it is not removable. Partitions carry no flag of
// their own: their disk is the folder above them in sysfs.
bool IsFixedBlockDevice(const std::string& device) {
    std::error_code error;
    std::filesystem::path node = std::filesystem::canonical("/sys/dev/block/" + device, error);
    if (error) return false;
    if (std::filesystem::exists(node / "partition", error)) node = node.parent_path();
    if (IsVirtualDevice(node.filename().string())) return false;
    const std::string removable = ReadSmallFile(node / "removable");
    return !removable.empty() && removable[0] == '0';
}

}  // namespace

namespace mount_info {

std::vector<Mount> Parse(std::string_view text) {
    std::vector<Mount> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        while (fields >> field && field != "-") {
        }  // optional fields end with "-"
        std::string fileSystem;
        if (field != "-" || !(fields >> fileSystem)) continue;
        mounts.push_back({device, Unescape(mountPoint), fileSystem});
    }
    return mounts;
}

}  // namespace mount_info

// The first mount of each fixed device: later ones are bind mounts of the same files.
std::vector<std::filesystem::path> FixedDriveRoots() {
    std::vector<std::filesystem::path> roots;
    std::set<std::string> seen;
    for (const auto& mount : mount_info::Parse(ReadSmallFile("/proc/self/mountinfo"))) {
        if (seen.count(mount.device) != 0 || !IsFixedBlockDevice(mount.device)) continue;
        std::error_code error;
        if (!std::filesystem::is_directory(mount.mountPoint, error)) continue;  // a bind-mounted file
        seen.insert(mount.device);
        roots.push_back(mount.mountPoint);
    }
    return roots;
}

DriveWalkFilter::DriveWalkFilter(const std::filesystem::path& driveRoot) {
    struct stat info {};
    valid_ = ::stat(driveRoot.c_str(), &info) == 0;
    drive_ = static_cast<std::uint64_t>(info.st_dev);
}

bool DriveWalkFilter::Enters(const std::filesystem::path& folder) const {
    struct stat info {};
    if (!valid_ || ::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == drive_;
}

}  // namespace vantrel::platform
