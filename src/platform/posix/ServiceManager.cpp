// The Linux local service manager: a service database of plain files (LocalServices.h),
// detached service processes, and signals for the controls: stop SIGTERM, pause SIGUSR1,
// continue SIGUSR2. docs/platform.md, "Services", has the whole mapping.
#include "../ServiceManager.h"

#include "LocalServices.h"
#include "UniqueFd.h"

#include "../SystemError.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using local_services::PublishedStatus;

// Windows error codes for what the file system said.
int WindowsCodeOf(int posixError) {
    switch (posixError) {
        case 0: return 0;
        case EACCES:
        case EPERM:
        case EROFS: return service_error::kAccessDenied;
        case ENOENT:
        case ENOTDIR: return service_error::kFileNotFound;
        default: return service_error::kInternalError;
    }
}

int WindowsCodeOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) return WindowsCodeOf(system->code());
    if (const auto* filesystem = dynamic_cast<const fs::filesystem_error*>(&error))
        return WindowsCodeOf(filesystem->code().value());
    return service_error::kInternalError;
}

// Runs a step that may raise and turns its failure into a Windows error code.
template <typename Step>
int Guarded(Step step) {
    try {
        return step();
    } catch (const std::exception& error) {
        return WindowsCodeOf(error);
    }
}

// The words of a registered command line: separated by blanks, with double quotes around a
// word that holds blanks (the program path, usually).
std::vector<std::string> SplitCommandLine(const std::string& binaryPath) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : binaryPath) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Everything the child needs, prepared before fork: after fork in a program with threads only
// async-signal-safe calls are allowed.
struct LaunchPlan {
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::string outputPath;
    // The account the program runs under, when root starts a service whose folder belongs to
    // another account; otherwise the starter's own.
    bool changeAccount = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    std::vector<char*> Pointers(std::vector<std::string>& texts) const {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }
};

// A service runs under the owner of its folder: root hands the service database to the
// services' account, and a root-owned folder (the database as created) runs the program as root.
// Whoever can rewrite a service's configuration owns its folder, so nobody gets a program run
// with more rights than their own.
void PlanAccount(const fs::path& folder, LaunchPlan& plan) {
    struct stat status{};
    if (::geteuid() != 0) return;
    // Never through a link: it would lend the program the rights of whatever it points at.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw SystemError("Unable to start the service in " + folder.string() + ": it is not a folder.", ENOTDIR);
    if (status.st_uid == 0) return;
    struct passwd entry{};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        throw SystemError("The owner of " + folder.string() + " is not an account.", EPERM);
    plan.changeAccount = true;
    plan.uid = found->pw_uid;
    plan.gid = found->pw_gid;
    int count = 32;
    plan.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, plan.groups.data(), &count) < 0) {
        plan.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, plan.groups.data(), &count);
    }
    plan.groups.resize(static_cast<std::size_t>(count));
    for (std::string& variable : plan.environment) {
        if (variable.rfind("HOME=", 0) == 0) variable = "HOME=/";
        if (variable.rfind("USER=", 0) == 0 || variable.rfind("LOGNAME=", 0) == 0)
            variable = variable.substr(0, variable.find('=') + 1) + found->pw_name;
    }
}

LaunchPlan PlanLaunch(const std::string& serviceName, const fs::path& folder, const ServiceConfig& config) {
    LaunchPlan plan;
    plan.words = SplitCommandLine(config.binaryPath);
    const std::string variable = std::string(local_services::kServiceNameVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, variable.c_str(), variable.size()) != 0) plan.environment.emplace_back(*entry);
    plan.environment.push_back(variable + serviceName);
    plan.outputPath = (folder / "output.log").string();
    PlanAccount(folder, plan);
    return plan;
}

[[noreturn]] void ReportAndExit(int pipeFd, int error) {
    const ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The service process, after the second fork: tells its id, waits for the go-ahead (its
// "start pending" status is on disk by then), then becomes the program. Async-signal-safe only.
[[noreturn]] void RunServiceChild(const LaunchPlan& plan, char** argv, char** envp, int reportFd, int goFd) {
    const pid_t self = ::getpid();
    if (::write(reportFd, &self, sizeof self) != sizeof self) ::_exit(127);
    char go = 0;
    if (::read(goFd, &go, 1) != 1) ::_exit(127);
    // Groups first: only root may change them, and the process stops being root with setuid.
    if (plan.changeAccount &&
        (::setgroups(plan.groups.size(), plan.groups.data()) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0))
        ReportAndExit(reportFd, errno);
    // What the service creates is for its account and the administrators' group only.
    if (plan.changeAccount) ::umask(027);
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(plan.outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (input < 0 || output < 0) ReportAndExit(reportFd, errno);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    if (::chdir("/") != 0) ReportAndExit(reportFd, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, envp);
    ReportAndExit(reportFd, errno);
}

// Reads exactly `size` bytes; false at end of file (the writer closed or exec'd).
bool ReadExactly(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t count = ::read(fd, bytes, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

struct Pipe {
    posix::UniqueFd read;
    posix::UniqueFd write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError("Unable to create a pipe.", errno);
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
};

// Starts the service's program detached from the caller (a new session, reparented away by a
// double fork) and publishes "start pending" for it before the program runs.
int Launch(const std::string& serviceName, const fs::path& folder, const ServiceConfig& config) {
    LaunchPlan plan = PlanLaunch(serviceName, folder, config);
    std::vector<char*> argv = plan.Pointers(plan.words);
    std::vector<char*> envp = plan.Pointers(plan.environment);
    Pipe report;
    Pipe go;
    const pid_t child = ::fork();
    if (child < 0) return WindowsCodeOf(errno);
    if (child == 0) {
        report.read.Reset();
        go.write.Reset();
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 127 : 0);
        RunServiceChild(plan, argv.data(), envp.data(), report.write.get(), go.read.get());
    }
    report.write.Reset();
    go.read.Reset();
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    pid_t serviceProcess = 0;
    if (!ReadExactly(report.read.get(), &serviceProcess, sizeof serviceProcess)) return service_error::kInternalError;

    PublishedStatus starting;
    starting.status.serviceType = kServiceWin32OwnProcess;
    starting.status.currentState = service_state::kStartPending;
    starting.status.waitHint = 2000;
    starting.processId = serviceProcess;
    starting.processStartTime = local_services::ProcessStartTime(serviceProcess);
    local_services::WritePublishedStatus(folder, starting);

    const char goAhead = 1;
    if (::write(go.write.get(), &goAhead, 1) != 1) return service_error::kInternalError;
    go.write.Reset();
    int execError = 0;
    if (ReadExactly(report.read.get(), &execError, sizeof execError)) return WindowsCodeOf(execError);
    return 0;
}

int SignalOf(std::uint32_t control) {
    switch (control) {
        case service_control::kStop: return SIGTERM;
        case service_control::kPause: return SIGUSR1;
        case service_control::kContinue: return SIGUSR2;
        default: return 0;
    }
}

std::uint32_t AcceptFlagOf(std::uint32_t control) {
    return control == service_control::kStop ? service_accept::kStop : service_accept::kPauseContinue;
}

class LocalService : public ServiceHandle {
public:
    LocalService(std::string name, fs::path folder) : name_(std::move(name)), folder_(std::move(folder)) {}

    int QueryStatus(ServiceStatus& status) override {
        return Guarded([&] {
            if (!Exists()) return service_error::kServiceMarkedForDelete;
            status = local_services::CurrentStatus(folder_);
            return 0;
        });
    }

    int QueryConfig(ServiceConfig& config) override {
        return Guarded([&] {
            const auto registered = local_services::ReadConfig(folder_);
            if (!registered) return service_error::kServiceMarkedForDelete;
            config = registered->config;
            return 0;
        });
    }

    int Start() override {
        return Guarded([&] {
            const posix::UniqueFd lock = posix::LockFileExclusive(folder_ / "lock");
            const auto registered = local_services::ReadConfig(folder_);
            if (!registered) return service_error::kServiceMarkedForDelete;
            if (local_services::CurrentStatus(folder_).currentState != service_state::kStopped)
                return service_error::kServiceAlreadyRunning;
            return Launch(name_, folder_, registered->config);
        });
    }

    int Control(std::uint32_t control, ServiceStatus& status) override {
        return Guarded([&] {
            if (control == service_control::kShutdown) return service_error::kInvalidParameter;
            const auto published = local_services::ReadPublishedStatus(folder_);
            status = local_services::CurrentStatus(folder_);
            if (!published || status.currentState == service_state::kStopped) return service_error::kServiceNotActive;
            if (control == service_control::kInterrogate) return 0;
            const int signal = SignalOf(control);
            if (signal == 0) return service_error::kInvalidParameter;
            if ((status.controlsAccepted & AcceptFlagOf(control)) == 0)
                return service_error::kServiceCannotAcceptControl;
            if (::kill(published->processId, signal) != 0) return WindowsCodeOf(errno);
            return 0;
        });
    }

    int Delete() override {
        return Guarded([&] {
            if (!Exists()) return service_error::kServiceMarkedForDelete;
            fs::remove(folder_ / "config");
            // A running service keeps its status file until it ends; its folder goes with the
            // next creation under the same name.
            if (local_services::CurrentStatus(folder_).currentState == service_state::kStopped) fs::remove_all(folder_);
            return 0;
        });
    }

private:
    bool Exists() const { return fs::exists(folder_ / "config"); }

    std::string name_;
    fs::path folder_;
};

class LocalServiceManager : public ServiceManagerHandle {
public:
    int Open(const std::string& name, std::unique_ptr<ServiceHandle>& service) override {
        return Guarded([&] {
            const auto folder = local_services::ServiceFolder(name);
            if (!folder) return service_error::kServiceDoesNotExist;
            const auto registered = local_services::ReadConfig(*folder);
            if (!registered) return service_error::kServiceDoesNotExist;
            service = std::make_unique<LocalService>(registered->name, *folder);
            return 0;
        });
    }

    int Create(const std::string& name, const std::string& displayName, const std::string& binaryPath,
               std::unique_ptr<ServiceHandle>& service) override {
        return Guarded([&] {
            const auto folder = local_services::ServiceFolder(name);
            if (!folder) return service_error::kInvalidName;
            if (displayName.find('\n') != std::string::npos || binaryPath.find('\n') != std::string::npos ||
                binaryPath.empty())
                return service_error::kInvalidParameter;
            if (local_services::ReadConfig(*folder)) return service_error::kServiceExists;
            fs::create_directories(*folder);
            posix::GiveFolderToParentOwner(*folder);
            local_services::RegisteredService registered{name, {}};
            registered.config = {kServiceWin32OwnProcess, kServiceAutoStart, kServiceErrorNormal, binaryPath, displayName};
            local_services::WriteConfig(*folder, registered);
            service = std::make_unique<LocalService>(name, *folder);
            return 0;
        });
    }
};

}  // namespace

int OpenLocalServiceManager(std::unique_ptr<ServiceManagerHandle>& manager) {
    return Guarded([&] {
        const fs::path database = local_services::DatabaseFolder();
        fs::create_directories(database);
        if (::access(database.c_str(), R_OK | W_OK | X_OK) != 0) return WindowsCodeOf(errno);
        manager = std::make_unique<LocalServiceManager>();
        return 0;
    });
}

std::string ServiceErrorText(int code) {
    static const std::map<int, std::string> texts = {
        {service_error::kFileNotFound, "The system cannot find the file specified."},
        {service_error::kAccessDenied, "Access is denied."},
        {service_error::kInvalidParameter, "The parameter is incorrect."},
        {service_error::kInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
        {service_error::kInsufficientBuffer, "The data area passed to a system call is too small."},
        {service_error::kServiceRequestTimeout,
         "The service did not respond to the start or control request in a timely fashion."},
        {service_error::kServiceAlreadyRunning, "An instance of the service is already running."},
        {service_error::kServiceDisabled,
         "The service cannot be started, either because it is disabled or because it has no enabled devices "
         "associated with it."},
        {service_error::kServiceDoesNotExist, "The specified service does not exist as an installed service."},
        {service_error::kServiceCannotAcceptControl, "The service cannot accept control messages at this time."},
        {service_error::kServiceNotActive, "The service has not been started."},
        {service_error::kFailedServiceControllerConnect, "The service process could not connect to the service controller."},
        {service_error::kServiceMarkedForDelete, "The specified service has been marked for deletion."},
        {service_error::kServiceExists, "The specified service already exists."},
        {service_error::kInternalError, "An internal error occurred."},
    };
    const auto found = texts.find(code);
    return found != texts.end() ? found->second : "System error " + std::to_string(code) + ".";
}

}  // namespace vantrel::platform
