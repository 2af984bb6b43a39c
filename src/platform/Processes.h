// The computer's processes by program name, for terminating a program that will not stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::platform {

struct ProcessEntry {
    std::uint32_t id = 0;
    // The executable's name as the system lists it: the file name on Windows (Tool Help's
    // szExeFile), the full path of the program on Linux.
    std::string executable;
};

// A snapshot of every process of the computer. Raises SystemError when none can be taken.
std::vector<ProcessEntry> ProcessSnapshot();

// Terminates the process at once with exit code 0 (Linux: SIGKILL). False when it cannot.
bool TerminateProcessById(std::uint32_t id);

// Whether a listed executable is the program `programFileName` ("ffsrvice.exe"): its file-name
// part, or the whole name, equals it without regard to case. On Linux, where programs carry no
// extension, "name.exe" also matches the program "name".
bool ProgramNameMatches(const std::string& executable, const std::string& programFileName);

}  // namespace vantrel::platform
