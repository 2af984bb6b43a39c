// Folders the system needs from the operating system: special folders, the product folder and
// the folder of the running program. Paths are returned without a trailing separator; callers
// that keep folder texts add it themselves.
#pragma once

#include <filesystem>
#include <optional>

namespace vantrel::platform {

// Windows special-folder ids (CSIDL values) that the system asks for.
namespace special_folder {
inline constexpr int kPersonal = 0x05;       // the user's documents
inline constexpr int kAppData = 0x1a;        // the user's roaming application data
inline constexpr int kLocalAppData = 0x1c;   // the user's local application data
inline constexpr int kCommonAppData = 0x23;  // application data shared by all users (35)
inline constexpr int kSystem = 0x25;         // the system folder (notepad.exe lives there)
inline constexpr int kProgramFiles = 0x26;
}  // namespace special_folder

// Path of a special folder, or nothing when the system cannot give it. Never creates it.
std::optional<std::filesystem::path> SpecialFolderPath(int csidl);

// The product folder ("c:\vantrel" on Windows). Under a sandbox: <sandbox>/vantrel.
std::filesystem::path ProductFolder();

// The running executable, and its folder.
std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableFolder();

}  // namespace vantrel::platform
