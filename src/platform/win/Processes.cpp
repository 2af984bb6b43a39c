// Windows process list: a Tool Help snapshot; szExeFile is the program's file name.
#include "../Processes.h"

#include "../AsciiCase.h"
#include "../SystemError.h"
#include "WinText.h"

#include <tlhelp32.h>

#include <filesystem>

namespace vantrel::platform {
namespace {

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
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found; found = Process32NextW(snapshot.get(), &entry))
        processes.push_back({entry.th32ProcessID, win::Narrow(entry.szExeFile)});
    return processes;
}

bool TerminateProcessById(std::uint32_t id) {
    win::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process) return false;
    return TerminateProcess(process.get(), 0) != FALSE;
}

bool ProgramNameMatches(const std::string& executable, const std::string& programFileName) {
    if (programFileName.empty()) return false;
    return EqualsIgnoringAsciiCase(FileNamePart(executable), programFileName) || EqualsIgnoringAsciiCase(executable, programFileName);
}

}  // namespace vantrel::platform
