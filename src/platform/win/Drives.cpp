#include "../Drives.h"

#include <windows.h>

namespace vantrel::platform {

std::vector<std::filesystem::path> FixedDriveRoots() {
    std::vector<std::filesystem::path> roots;
    const DWORD letters = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if ((letters & (1u << letter)) == 0) continue;
        const std::wstring root{static_cast<wchar_t>(L'A' + letter), L':', L'\\'};
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) roots.emplace_back(root);
    }
    return roots;
}

// A drive letter is its own tree: a walk stays on it unless a reparse point (a link, a junction,
// a mounted volume) leads away, and such points are never entered.
DriveWalkFilter::DriveWalkFilter(const std::filesystem::path& driveRoot)
    : valid_(GetFileAttributesW(driveRoot.c_str()) != INVALID_FILE_ATTRIBUTES) {}

bool DriveWalkFilter::Enters(const std::filesystem::path& folder) const {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (!valid_ || attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

namespace mount_info {
std::vector<Mount> Parse(std::string_view) { return {}; }
}  // namespace mount_info

}  // namespace vantrel::platform
