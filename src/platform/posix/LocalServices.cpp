/*
 * Keeps each service's registration and last published status as small text files of "Name=value"
 * lines in the service's own folder, and works out from them how the service stands now. The read
 * functions load a whole file, split it into a map and pick out fields by name; the write
 * functions build the full text and replace the file in one step, so the field names on both sides
 * must agree. CurrentStatus does not take a published status at its word: it compares the recorded
 * process id and start time with /proc first.
 */
#include "LocalServices.h"

#include "UniqueFd.h"

#include "../AsciiCase.h"
#include "../Sandbox.h"

#include <csignal>
#include <map>
#include <sstream>

namespace vantrel::platform::local_services {
namespace {

using Fields = std::map<std::string, std::string>;

// Splits at the first '=' only, so a value may hold more of them: "BinaryPath=/opt/x --mode=a"
// gives the key "BinaryPath" and the value "/opt/x --mode=a". Lines without '=' are skipped, and
// of two lines with one key the later wins.
Fields ParseFields(const std::string& text) {
    Fields fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// A missing field and one that does not parse both read as 0, so callers cannot tell them from a
// stored 0.
std::uint32_t NumberField(const Fields& fields, const std::string& name) {
    const auto found = fields.find(name);
    if (found == fields.end()) return 0;
    try {
        return static_cast<std::uint32_t>(std::stoul(found->second));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TextField(const Fields& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// The name becomes one folder below the database folder, so separators and the dot names, which
// would lead elsewhere, are refused. Control characters are refused too: a line break would split
// the "Name=" line of the config file.
bool IsUsableServiceName(const std::string& name) {
    if (name.empty() || name.size() > 256 || name == "." || name == "..") return false;
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed,
    // which would refuse them as control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

std::filesystem::path DatabaseFolder() {
    if (auto sandbox = SandboxFolder()) return *sandbox / "services";
    return "/var/lib/vantrel5/services";
}

std::optional<std::filesystem::path> ServiceFolder(const std::string& name) {
    if (!IsUsableServiceName(name)) return std::nullopt;
    // Only the folder is in lower case; the spelling used at creation survives in the config's
    // Name field.
    return DatabaseFolder() / AsciiLower(name);
}

std::optional<RegisteredService> ReadConfig(const std::filesystem::path& folder) {
    const auto text = posix::ReadWholeFile(folder / "config");
    if (!text) return std::nullopt;
    const Fields fields = ParseFields(*text);
    RegisteredService service;
    service.name = TextField(fields, "Name");
    service.config.displayName = TextField(fields, "DisplayName");
    service.config.binaryPath = TextField(fields, "BinaryPath");
    service.config.serviceType = NumberField(fields, "ServiceType");
    service.config.startType = NumberField(fields, "StartType");
    service.config.errorControl = NumberField(fields, "ErrorControl");
    return service;
}

void WriteConfig(const std::filesystem::path& folder, const RegisteredService& service) {
    std::ostringstream text;
    text << "Name=" << service.name << '\n'
         << "DisplayName=" << service.config.displayName << '\n'
         << "BinaryPath=" << service.config.binaryPath << '\n'
         << "ServiceType=" << service.config.serviceType << '\n'
         << "StartType=" << service.config.startType << '\n'
         << "ErrorControl=" << service.config.errorControl << '\n';
    posix::ReplaceFileAtomically(folder / "config", text.str());
}

std::optional<PublishedStatus> ReadPublishedStatus(const std::filesystem::path& folder) {
    const auto text = posix::ReadWholeFile(folder / "status");
    if (!text) return std::nullopt;
    const Fields fields = ParseFields(*text);
    PublishedStatus published;
    published.status.serviceType = NumberField(fields, "ServiceType");
    published.status.currentState = NumberField(fields, "CurrentState");
    published.status.controlsAccepted = NumberField(fields, "ControlsAccepted");
    published.status.win32ExitCode = NumberField(fields, "Win32ExitCode");
    published.status.serviceSpecificExitCode = NumberField(fields, "ServiceSpecificExitCode");
    published.status.checkPoint = NumberField(fields, "CheckPoint");
    published.status.waitHint = NumberField(fields, "WaitHint");
    published.processId = static_cast<pid_t>(NumberField(fields, "ProcessId"));
    // Parsed apart from the other numbers because NumberField would cut it to 32 bits. A missing
    // or unreadable value becomes 0, which PublisherAlive takes as not alive.
    try {
        published.processStartTime = std::stoull(TextField(fields, "ProcessStartTime"));
    } catch (const std::exception&) {
        published.processStartTime = 0;
    }
    return published;
}

void WritePublishedStatus(const std::filesystem::path& folder, const PublishedStatus& published) {
    const ServiceStatus& status = published.status;
    std::ostringstream text;
    text << "ServiceType=" << status.serviceType << '\n'
         << "CurrentState=" << status.currentState << '\n'
         << "ControlsAccepted=" << status.controlsAccepted << '\n'
         << "Win32ExitCode=" << status.win32ExitCode << '\n'
         << "ServiceSpecificExitCode=" << status.serviceSpecificExitCode << '\n'
         << "CheckPoint=" << status.checkPoint << '\n'
         << "WaitHint=" << status.waitHint << '\n'
         << "ProcessId=" << published.processId << '\n'
         << "ProcessStartTime=" << published.processStartTime << '\n';
    posix::ReplaceFileAtomically(folder / "status", text.str());
}

unsigned long long ProcessStartTime(pid_t processId) {
    if (processId <= 0) return 0;
    std::optional<std::string> stat;
    // The process can end while its file is being read; a failed read counts as gone.
    try {
        stat = posix::ReadWholeFile("/proc/" + std::to_string(processId) + "/stat");
    } catch (const std::exception&) {
        return 0;
    }
    if (!stat) return 0;
    // The command name in parentheses may hold blanks: fields are counted after its ')'.
    const auto nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(stat->substr(nameEnd + 1));
    std::string state;
    // The first word after ')' is field 3, the state. The loop below drops the 18 fields from 4 to
    // 21, which leaves field 22, the start time, next in the stream.
    fields >> state;
    // A zombie keeps its /proc entry and start time until its parent collects it, so without this
    // test a dead service would still look alive.
    if (state == "Z" || state == "X") return 0;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;  // fields 4 to 21
    unsigned long long startTime = 0;
    fields >> startTime;
    return startTime;
}

// A reused id shows a different start time: published 4120 with 98765, found 4120 with 120000, is
// another process. The test against 0 is needed because ProcessStartTime returns 0 for a process
// that is gone, and two zeros would match.
bool PublisherAlive(const PublishedStatus& published) {
    return published.processId > 0 && published.processStartTime != 0 &&
           ProcessStartTime(published.processId) == published.processStartTime;
}

ServiceStatus CurrentStatus(const std::filesystem::path& folder) {
    const auto published = ReadPublishedStatus(folder);
    if (published && PublisherAlive(*published)) return published->status;
    ServiceStatus stopped;
    stopped.serviceType = kServiceWin32OwnProcess;
    stopped.currentState = service_state::kStopped;
    // The last published state tells a crash from an orderly stop. Published as running with its
    // process gone gives 1067; published as stopped with exit code 5 gives 5 again, along with the
    // service's specific code. Without a status file the exit codes keep their defaults.
    if (published && published->status.currentState != service_state::kStopped) {
        constexpr std::uint32_t kProcessAborted = 1067;
        stopped.win32ExitCode = kProcessAborted;
    } else if (published) {
        stopped.win32ExitCode = published->status.win32ExitCode;
        stopped.serviceSpecificExitCode = published->status.serviceSpecificExitCode;
    }
    return stopped;
}

}  // namespace vantrel::platform::local_services
