#include "../SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>

namespace vantrel::platform {
namespace {

// Value of PRETTY_NAME in an os-release file, unquoted; empty when absent.
std::string PrettyNameFrom(const char* path) {
    std::ifstream file(path);
    std::string line;
    const std::string key = "PRETTY_NAME=";
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

std::string ComputerName() {
    // Windows programs read COMPUTERNAME; honour it here too so a machine can be named alike.
    if (const char* name = std::getenv("COMPUTERNAME"); name != nullptr && *name != '\0') return name;
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    std::string host(buffer.data());
    return host.substr(0, host.find('.'));
}

OsVersion OperatingSystemVersion() {
    OsVersion version;
    version.name = PrettyNameFrom("/etc/os-release");
    if (version.name.empty()) version.name = PrettyNameFrom("/usr/lib/os-release");
    utsname uts{};
    if (uname(&uts) == 0) {
        if (version.name.empty()) version.name = uts.sysname;
        version.build = uts.release;
    }
    return version;
}

std::uint64_t ResidentMemoryBytes() {
    // /proc/self/statm: total program size, then resident pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? residentPages * static_cast<std::uint64_t>(pageSize) : 0;
}

}  // namespace vantrel::platform
