#include "../SystemInfo.h"

#include "WinText.h"

#include <windows.h>
#include <psapi.h>

#include <cstdlib>

namespace vantrel::platform {
namespace {

std::wstring ReadCurrentVersionText(const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

}  // namespace

std::string ComputerName() {
    const char* name = std::getenv("COMPUTERNAME");
    return name != nullptr ? name : "";
}

// The product name and build number that Windows records for itself; GetVersionEx lies about
// both since Windows 8 unless the program is manifested for each release.
OsVersion OperatingSystemVersion() {
    OsVersion version;
    version.name = win::Narrow(ReadCurrentVersionText(L"ProductName"));
    version.servicePack = win::Narrow(ReadCurrentVersionText(L"CSDVersion"));
    version.build = win::Narrow(ReadCurrentVersionText(L"CurrentBuildNumber"));
    return version;
}

std::uint64_t ResidentMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

}  // namespace vantrel::platform
