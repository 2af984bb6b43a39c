// Windows process list: a Tool Help snapshot; szExeFile is the program's file name.
#include "../Processes.h"

#include "../AsciiCase.h"
#include "../SystemError.h"
#include "WinText.h"

// Winsock before the IP helper, which needs its address types.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <filesystem>
#include <vector>

namespace vantrel::platform {
namespace {

// Both separators count, and a name without one comes back whole: "C:\tools\a.exe" and "a.exe"
// both give "a.exe".
std::string FileNamePart(const std::string& executable) {
    const auto separator = executable.find_last_of("\\/");
    return separator == std::string::npos ? executable : executable.substr(separator + 1);
}

}  // namespace

std::vector<ProcessEntry> ProcessSnapshot() {
    win::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) throw SystemError("Unable to list the processes.", static_cast<int>(GetLastError()));
    std::vector<ProcessEntry> processes;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found; found = Process32NextW(snapshot.get(), &entry))
        processes.push_back({entry.th32ProcessID, win::Narrow(entry.szExeFile)});
    return processes;
}

// The owner of a listening IPv4 or IPv6 socket on the port, from the system's TCP tables.
std::optional<ProcessEntry> ProcessListeningOn(std::uint16_t port) {
    std::optional<DWORD> owner;
    // IPv4 is searched first, and an owner found there ends the search before IPv6 is read.
    for (const ULONG family : {static_cast<ULONG>(AF_INET), static_cast<ULONG>(AF_INET6)}) {
        DWORD size = 0;
        // Called without a buffer, this only stores the number of bytes needed in size.
        GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        std::vector<unsigned char> buffer(size);
        if (size == 0 || GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
            continue;
        if (family == AF_INET) {
            const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
            // The table holds the port in network byte order in the low 16 bits. On a
            // little-endian machine port 8080 (0x1F90) reads as 0x901F; the cast drops the upper
            // half and ntohs swaps the bytes back.
            for (DWORD i = 0; i < table->dwNumEntries && !owner; ++i)
                if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) owner = table->table[i].dwOwningPid;
        } else {
            const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
            for (DWORD i = 0; i < table->dwNumEntries && !owner; ++i)
                if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) owner = table->table[i].dwOwningPid;
        }
        if (owner) break;
    }
    if (!owner) return std::nullopt;
    for (ProcessEntry& process : ProcessSnapshot())
        if (process.id == *owner) return process;
    // The process may have ended between reading the table and taking the snapshot; its id is then
    // returned with an empty name.
    return ProcessEntry{*owner, {}};
}

// False means that the process could not be opened or ended, for instance because it is gone or
// access is denied. SYNCHRONIZE is requested for the wait below.
bool TerminateProcessById(std::uint32_t id) {
    win::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process || TerminateProcess(process.get(), 0) == FALSE) return false;
    // Termination completes asynchronously; a caller that looks again must not find it running.
    WaitForSingleObject(process.get(), 5000);
    return true;
}

// Accepts a bare file name or a full path on either side of the running program's name: "a.exe"
// matches "C:\tools\A.EXE". An empty program name is refused first, since it would otherwise equal
// the empty name that ProcessListeningOn can return.
bool ProgramNameMatches(const std::string& executable, const std::string& programFileName) {
    if (programFileName.empty()) return false;
    return EqualsIgnoringAsciiCase(FileNamePart(executable), programFileName) || EqualsIgnoringAsciiCase(executable, programFileName);
}

}  // namespace vantrel::platform
