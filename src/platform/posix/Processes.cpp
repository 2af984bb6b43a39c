// Linux process list: /proc/<pid>/exe gives the program's full path; for processes whose link
// may not be read (another user's, as a normal user) the first word of the command line stands in.
#include "../Processes.h"

#include "UniqueFd.h"

#include "../AsciiCase.h"

#include <csignal>
#include <filesystem>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

bool IsProcessId(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

std::string ExecutableOf(const fs::path& processFolder) {
    std::error_code error;
    std::string executable = fs::read_symlink(processFolder / "exe", error).string();
    constexpr std::string_view kDeleted = " (deleted)";  // the program file was replaced
    if (!error) {
        if (executable.size() > kDeleted.size() && executable.ends_with(kDeleted))
            executable.resize(executable.size() - kDeleted.size());
        return executable;
    }
    try {
        const auto commandLine = posix::ReadWholeFile(processFolder / "cmdline");
        return commandLine ? std::string(commandLine->c_str()) : std::string();
    } catch (const std::exception&) {
        return {};  // the process ended meanwhile
    }
}

}  // namespace

std::vector<ProcessEntry> ProcessSnapshot() {
    std::vector<ProcessEntry> processes;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!IsProcessId(name)) continue;
        std::string executable = ExecutableOf(entry.path());
        if (!executable.empty()) processes.push_back({static_cast<std::uint32_t>(std::stoul(name)), std::move(executable)});
    }
    return processes;
}

bool TerminateProcessById(std::uint32_t id) {
    return id != 0 && ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

bool ProgramNameMatches(const std::string& executable, const std::string& programFileName) {
    if (programFileName.empty()) return false;
    const std::string fileName = fs::path(executable).filename().string();
    auto matches = [&](std::string_view wanted) {
        return EqualsIgnoringAsciiCase(fileName, wanted) || EqualsIgnoringAsciiCase(executable, wanted);
    };
    constexpr std::string_view kExtension = ".exe";
    const std::string_view wanted = programFileName;
    if (matches(wanted)) return true;
    return wanted.size() > kExtension.size() && EqualsIgnoringAsciiCase(wanted.substr(wanted.size() - kExtension.size()), kExtension) &&
           matches(wanted.substr(0, wanted.size() - kExtension.size()));
}

}  // namespace vantrel::platform
