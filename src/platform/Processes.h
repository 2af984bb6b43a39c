// The computer's processes by program name, for terminating a program that will not stop.
#pragma once

#include <cstdint>
#include <optional>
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

// The process that listens on TCP `port` of this computer, when the system tells: Linux names
// only processes whose open files the caller may read (its own user's, or all as root).
std::optional<ProcessEntry> ProcessListeningOn(std::uint16_t port);

// Terminates the process at once with exit code 0 (Linux: SIGKILL) and waits until it has
// ended (at most 5 s). False when it cannot.
bool TerminateProcessById(std::uint32_t id);

// Whether a listed executable is the program `programFileName` ("ffsrvice.exe"): its file-name
// part, or the whole name, equals it without regard to case. On Linux, where programs carry no
// extension, "name.exe" also matches the program "name".
bool ProgramNameMatches(const std::string& executable, const std::string& programFileName);

}  // namespace vantrel::platform
