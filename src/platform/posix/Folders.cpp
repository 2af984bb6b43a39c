// Linux mapping of the Windows folders; docs/platform.md has the table.
#include "../Folders.h"

#include "../Sandbox.h"
#include "../SystemError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vantrel::platform {
namespace {

std::optional<std::filesystem::path> EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> HomeFolder() { return EnvironmentPath("HOME"); }

// XDG base folder: the variable when set, else the given folder below the home folder.
std::optional<std::filesystem::path> XdgFolder(const char* variable, const char* underHome) {
    if (auto folder = EnvironmentPath(variable)) return folder;
    if (auto home = HomeFolder()) return *home / underHome;
    return std::nullopt;
}

// The services' account owns the machine's state folder (see ServiceAccount.h) and sees the
// machine's folders as root does.
bool IsServiceAccount() {
    struct stat status{};
    return ::stat("/var/lib/vantrel5", &status) == 0 && status.st_uid == ::geteuid();
}

std::optional<std::filesystem::path> CommonAppData() {
    if (geteuid() == 0 || IsServiceAccount()) return std::filesystem::path("/var/lib");
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> UnsandboxedSpecialFolder(int csidl) {
    switch (csidl) {
        case special_folder::kCommonAppData: return CommonAppData();
        case special_folder::kAppData: return XdgFolder("XDG_CONFIG_HOME", ".config");
        case special_folder::kLocalAppData: return XdgFolder("XDG_DATA_HOME", ".local/share");
        case special_folder::kPersonal: return HomeFolder();
        case special_folder::kSystem: return std::filesystem::path("/usr/bin");
        case special_folder::kProgramFiles: return std::filesystem::path("/opt");
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::filesystem::path> SpecialFolderPath(int csidl) {
    auto sandbox = SandboxFolder();
    if (!sandbox) return UnsandboxedSpecialFolder(csidl);
    // The system folder holds programs the product starts (notepad); the sandbox keeps the real one.
    if (csidl == special_folder::kSystem) return UnsandboxedSpecialFolder(csidl);
    if (csidl == special_folder::kCommonAppData) return *sandbox / "appdata";
    if (!UnsandboxedSpecialFolder(csidl)) return std::nullopt;
    return *sandbox / "special" / std::to_string(csidl);
}

std::filesystem::path ProductFolder() {
    if (auto sandbox = SandboxFolder()) return *sandbox / "vantrel";
    if (auto configured = EnvironmentPath("VANTREL_PRODUCT_FOLDER")) return *configured;
    return "/opt/vantrel";
}

std::filesystem::path ExecutablePath() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw SystemError("Unable to find the running program.", error.value());
    return executable;
}

std::filesystem::path ExecutableFolder() { return ExecutablePath().parent_path(); }

}  // namespace vantrel::platform
