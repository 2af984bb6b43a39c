/*
 * Turns control requests into handler calls and status reports, and lets a program register or
 * remove itself. RunServiceProgram chooses among these by the parsed mode. ServiceRunner::Run
 * reports start pending, calls SvcStart and, if that accepts, SvcExecute, then reports stopped.
 * Meanwhile Post queues each request and reports its pending state; ProcessRequests takes it out
 * and Handle calls the handler and settles the state. mutex_ guards the queue and the notifier,
 * reportMutex_ the reported state.
 */
#include "ServiceHost.h"

#include "AsciiCase.h"
#include "Folders.h"
#include "ServiceRunner.h"

#include <cstdio>
#include <memory>

namespace vantrel::platform {
namespace {

std::string Utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

int InstallSelf(const ServiceDefinition& definition, HostedService& service, bool silent) {
    std::unique_ptr<ServiceManagerHandle> manager;
    std::unique_ptr<ServiceHandle> created;
    int code = OpenLocalServiceManager(manager);
    if (code == 0)
        code = manager->Create(definition.name, definition.displayName, QuotedProgramPath(Utf8(ExecutablePath())),
                               created);
    if (code != 0) {
        PrintError("Unable to install " + definition.displayName + ": " + ServiceErrorText(code));
        return 1;
    }
    // Any nonzero code, kServiceExists included, has returned above, so this runs only after a new
    // registration.
    service.SvcAfterInstall();
    if (!silent) std::printf("Service installed successfully\n");
    return 0;
}

int UninstallSelf(const ServiceDefinition& definition, bool silent) {
    std::unique_ptr<ServiceManagerHandle> manager;
    std::unique_ptr<ServiceHandle> existing;
    int code = OpenLocalServiceManager(manager);
    // Each step runs only when the one before returned 0, so the code printed is that of the first
    // failure.
    if (code == 0) code = manager->Open(definition.name, existing);
    if (code == 0) code = existing->Delete();
    if (code != 0) {
        PrintError("Unable to uninstall " + definition.displayName + ": " + ServiceErrorText(code));
        return 1;
    }
    if (!silent) std::printf("Service uninstalled successfully\n");
    return 0;
}

}  // namespace

void HostedService::SvcExecute(ServiceThread& thread) {
    while (!thread.Terminated()) thread.ProcessRequests(true);
}

ServiceCommandLine ParseServiceCommandLine(int argc, const char* const* argv) {
    ServiceCommandLine commandLine;
    // Starts at 1 to skip the program name. A later mode replaces an earlier one.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--console") {
            commandLine.mode = ServiceRunMode::Console;
            continue;
        }
        std::string word = argument;
        // Only one leading sign is dropped: "-install" becomes INSTALL, while "--install" becomes
        // "-INSTALL", matches nothing and goes unchanged into otherArguments.
        if (!word.empty() && (word.front() == '/' || word.front() == '-')) word.erase(0, 1);
        word = AsciiUpper(word);
        if (word == "INSTALL") commandLine.mode = ServiceRunMode::Install;
        else if (word == "UNINSTALL") commandLine.mode = ServiceRunMode::Uninstall;
        else if (word == "SILENT") commandLine.silent = true;
        else commandLine.otherArguments.push_back(argument);
    }
    return commandLine;
}

int RunServiceProgram(const ServiceDefinition& definition, HostedService& service, const ServiceCommandLine& commandLine) {
    switch (commandLine.mode) {
        case ServiceRunMode::Install: return InstallSelf(definition, service, commandLine.silent);
        case ServiceRunMode::Uninstall: return UninstallSelf(definition, commandLine.silent);
        case ServiceRunMode::Console: return RunInConsole(definition, service);
        case ServiceRunMode::Service: break;
    }
    return RunUnderServiceManager(definition, service);
}

// ---- ServiceRunner ----

int ServiceRunner::Run() {
    Report(service_state::kStartPending, 1, definition_.waitHintMs);
    bool started = false;
    try {
        started = service_.SvcStart(*this);
    } catch (const std::exception& error) {
        PrintError(definition_.name + ": " + error.what());
    }
    // A refusal and an exception from SvcStart end alike: stopped with 1066, and SvcExecute is not
    // called.
    if (!started) {
        constexpr std::uint32_t kServiceSpecificError = 1066;
        Report(service_state::kStopped, 0, 0, kServiceSpecificError);
        return 1;
    }
    Report(service_state::kRunning);
    int exitStatus = 0;
    try {
        service_.SvcExecute(*this);
    } catch (const std::exception& error) {
        PrintError(definition_.name + ": " + error.what());
        exitStatus = 1;
    }
    Report(service_state::kStopped);
    return exitStatus;
}

void ServiceRunner::Post(std::uint32_t control) {
    {
        // A request that comes after the final "stopped" must not make the service look alive.
        std::lock_guard lock(reportMutex_);
        if (reportedState_ == service_state::kStopped) return;
    }
    std::function<void()> notifier;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(control);
        // Copied under the lock but called after its release, so a notifier that calls
        // SetRequestNotifier does not block on mutex_.
        notifier = notifier_;
    }
    // Tell the manager at once that the request is being worked on.
    switch (control) {
        // A control without a pending state, such as kInterrogate, is only queued; Handle answers
        // it with the settled state.
        case service_control::kStop:
        case service_control::kShutdown: Report(service_state::kStopPending, 1, definition_.waitHintMs); break;
        case service_control::kPause: Report(service_state::kPausePending, 1, definition_.waitHintMs); break;
        case service_control::kContinue: Report(service_state::kContinuePending, 1, definition_.waitHintMs); break;
        default: break;
    }
    requestArrived_.notify_all();
    if (notifier) notifier();
}

bool ServiceRunner::Terminated() const { return terminated_; }

void ServiceRunner::ProcessRequests(bool wait) {
    std::uint32_t control = 0;
    // Only the first take may block; later ones return false on an empty queue, which ends the
    // loop. With an accepted pause and continue both queued, WaitWhilePaused returns at once.
    bool waitForFirst = wait;
    while (TakeRequest(control, waitForFirst)) {
        waitForFirst = false;
        Handle(control);
    }
    WaitWhilePaused();
}

void ServiceRunner::WaitForRequest(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A request already queued ends the wait at once, and it stays queued for ProcessRequests.
    requestArrived_.wait_for(lock, timeout, [this] { return !requests_.empty(); });
}

void ServiceRunner::SetRequestNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}

bool ServiceRunner::TakeRequest(std::uint32_t& control, bool wait) {
    std::unique_lock lock(mutex_);
    // The queue is not empty after this wait, so only a call without `wait` can return false.
    if (wait) requestArrived_.wait(lock, [this] { return !requests_.empty(); });
    if (requests_.empty()) return false;
    control = requests_.front();
    requests_.pop_front();
    return true;
}

// Requests are still handled here, since only a handler's result can end the pause; a refused
// continue or stop keeps the loop waiting.
void ServiceRunner::WaitWhilePaused() {
    std::uint32_t control = 0;
    while (paused_ && !terminated_ && TakeRequest(control, true)) Handle(control);
}

void ServiceRunner::Handle(std::uint32_t control) {
    // Taken before the handler runs, because Post has already reported a pending state: a stop
    // refused while paused goes back to Paused, not Running.
    const std::uint32_t settled = paused_ ? service_state::kPaused : service_state::kRunning;
    try {
        switch (control) {
            case service_control::kStop:
                // An accepted stop reports nothing here; Run reports stopped once SvcExecute has
                // returned.
                terminated_ = service_.SvcStop();
                if (!terminated_) Report(settled);
                break;
            case service_control::kShutdown:
                service_.SvcShutdown();
                terminated_ = true;
                break;
            case service_control::kPause:
                // A second pause skips the handler, but the report is still needed to replace the
                // pending state.
                if (!paused_) paused_ = service_.SvcPause();
                Report(paused_ ? service_state::kPaused : service_state::kRunning);
                break;
            case service_control::kContinue:
                if (paused_) paused_ = !service_.SvcContinue();
                Report(paused_ ? service_state::kPaused : service_state::kRunning);
                break;
            default: Report(settled); break;
        }
    } catch (const std::exception& error) {
        PrintError(definition_.name + ": " + error.what());
        Report(settled);
    }
}

// Pending and stopped states accept no control. Running with acceptsPause gives 0x1 | 0x4 | 0x2 =
// 0x7, without it 0x5.
std::uint32_t ServiceRunner::AcceptedControls(std::uint32_t state) const {
    if (state != service_state::kRunning && state != service_state::kPaused) return 0;
    std::uint32_t accepted = service_accept::kStop | service_accept::kShutdown;
    if (definition_.acceptsPause) accepted |= service_accept::kPauseContinue;
    return accepted;
}

void ServiceRunner::Report(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t waitHint, std::uint32_t exitCode) {
    ServiceStatus status;
    status.serviceType = kServiceWin32OwnProcess;
    status.currentState = state;
    status.controlsAccepted = AcceptedControls(state);
    status.win32ExitCode = exitCode;
    status.checkPoint = checkPoint;
    status.waitHint = waitHint;
    // Storing and sending under one lock keeps reportedState_ equal to the last status sent, even
    // when two threads report at the same time.
    std::lock_guard lock(reportMutex_);
    reportedState_ = state;
    reporter_.Report(status);
}

void ServiceRunner::ReportProgress(std::uint32_t checkPoint, std::uint32_t waitHintMs) {
    std::uint32_t state = 0;
    {
        // The lock ends before Report, which takes reportMutex_ itself.
        std::lock_guard lock(reportMutex_);
        state = reportedState_;
    }
    Report(state, checkPoint, waitHintMs);
}

}  // namespace vantrel::platform
