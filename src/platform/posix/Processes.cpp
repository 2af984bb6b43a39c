// Linux process list: /proc/<pid>/exe gives the program's full path; for processes whose link
// may not be read (another user's, as a normal user) the first word of the command line stands in.
#include "../Processes.h"

#include "UniqueFd.h"

#include "../AsciiCase.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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

constexpr int kTcpListen = 0x0A;  // the state column of /proc/net/tcp

// The socket inodes that listen on `port`, from a table of /proc/net (tcp or tcp6): each line
// holds "sl local_address rem_address st ..." with the address as hex "ADDR:PORT", and the
// inode in the tenth column.
void AddListeningInodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the column titles
    while (std::getline(file, line)) {
        std::istringstream columns(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(columns >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        try {
            if (std::stoi(state, nullptr, 16) == kTcpListen && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert("socket:[" + inode + "]");
        } catch (const std::exception&) {
            // a line of another shape: not a socket we look for
        }
    }
}

bool HoldsAnyOf(const fs::path& processFolder, const std::set<std::string>& sockets) {
    std::error_code error;
    for (fs::directory_iterator it(processFolder / "fd", error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (sockets.count(fs::read_symlink(it->path(), linkError).string()) != 0 && !linkError) return true;
    }
    return false;
}

}  // namespace

std::optional<ProcessEntry> ProcessListeningOn(std::uint16_t port) {
    std::set<std::string> sockets;
    AddListeningInodes("/proc/net/tcp", port, sockets);
    AddListeningInodes("/proc/net/tcp6", port, sockets);
    if (sockets.empty()) return std::nullopt;
    for (const ProcessEntry& process : ProcessSnapshot())
        if (HoldsAnyOf(fs::path("/proc") / std::to_string(process.id), sockets)) return process;
    return std::nullopt;
}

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

// Gone, or a zombie waiting for its parent: either way no longer running its program.
bool HasEnded(pid_t id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto end = line.rfind(") ");
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] == 'Z' || line[end + 2] == 'X';
}

// SIGKILL arrives asynchronously; the wait lets a caller that looks again find the program
// gone, as Windows callers wait on the process handle.
bool TerminateProcessById(std::uint32_t id) {
    const auto process = static_cast<pid_t>(id);
    if (id == 0 || ::kill(process, SIGKILL) != 0) return false;
    for (int waited = 0; waited < 500 && !HasEnded(process); ++waited) ::usleep(10000);
    return true;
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
