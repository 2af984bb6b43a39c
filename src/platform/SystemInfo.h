// Facts about the computer that the status panel and the settings show.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::platform {

// The computer's name as the system gives it (not yet trimmed or upper-cased).
std::string ComputerName();

struct OsVersion {
    std::string name;         // "Windows 10 Pro", "Debian GNU/Linux 12 (bookworm)"
    std::string servicePack;  // empty when the system reports none
    std::string build;        // Windows build number, Linux kernel release
};

OsVersion OperatingSystemVersion();

// Bytes of this process's memory resident in RAM (its working set); 0 when the system does not
// tell.
std::uint64_t ResidentMemoryBytes();

}  // namespace vantrel::platform
