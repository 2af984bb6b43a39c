#include "ServiceControl.h"

#include "AsciiCase.h"
#include "Processes.h"

#include <algorithm>
#include <thread>

namespace vantrel::platform {
namespace {

// A status that cannot be read reads as all zeros, so its state is "Unknown" (0).
void ReadServiceStatus(ServiceHandle& service, ServiceStatus& status) {
    if (service.QueryStatus(status) != 0) status = ServiceStatus{};
}

// Between two status reads: a tenth of the service's wait hint, at least 250 ms so a hint of 0
// does not spin, at most 2 s so a huge hint does not stall the wait.
std::chrono::milliseconds PollInterval(std::uint32_t waitHint) {
    const std::chrono::milliseconds tenth{waitHint / 10};
    return std::clamp(tenth, std::chrono::milliseconds{250}, std::chrono::milliseconds{2000});
}

// Why a start failed, in the service's own words where the manager kept them, else the text of
// the exit code the service ended with; empty when neither tells.
std::string StartFailureReason(ServiceHandle& service, const ServiceStatus& status) {
    std::string reason = service.StartFailureText();
    if (reason.empty() && status.currentState == service_state::kStopped && status.win32ExitCode != 0)
        reason = ServiceErrorText(static_cast<int>(status.win32ExitCode));
    return reason;
}

std::string WithReason(const std::string& line, const std::string& reason) {
    return reason.empty() ? line : line + " " + reason;
}

}  // namespace

ServiceControlError::ServiceControlError(const std::string& text, int code)
    : std::runtime_error(text + " " + ServiceErrorText(code)), code_(code) {}

// The manager and service handles of one operation, closed (service first) when it ends.
struct ServiceControl::Handles {
    explicit Handles(ManagerOpener opener) : openManager(opener) {}

    ManagerOpener openManager;
    std::unique_ptr<ServiceManagerHandle> manager;
    std::unique_ptr<ServiceHandle> service;

    ~Handles() {
        service.reset();
        manager.reset();
    }

    void OpenManager() {
        if (int code = openManager(manager); code != 0)
            throw ServiceControlError("Open service manager failed.", code);
    }

    void OpenNamedService(const std::string& name) {
        if (int code = manager->Open(name, service); code != 0)
            throw ServiceControlError("Open service " + name + " failed.", code);
    }

    void Open(const std::string& name) {
        OpenManager();
        OpenNamedService(name);
    }
};

std::string ServiceStateText(std::uint32_t state) {
    switch (state) {
        case service_state::kStopped: return "Stopped";
        case service_state::kStartPending: return "Start Pending";
        case service_state::kStopPending: return "Stop Pending";
        case service_state::kRunning: return "Running";
        case service_state::kContinuePending: return "Continue Pending";
        case service_state::kPausePending: return "Pause Pending";
        case service_state::kPaused: return "Paused";
        default: return "Unknown";
    }
}

void ServiceControl::WaitForState(ServiceHandle& service, ServiceStatus& status, std::uint32_t wanted) const {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + stateChangeWait_;
    while (status.currentState != wanted && SteadyClock::now() < deadline) {
        // A service that ended after a start request does not come up by itself any more.
        if (wanted == service_state::kRunning && status.currentState == service_state::kStopped) return;
        const std::uint32_t previousCheckPoint = status.checkPoint;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        std::this_thread::sleep_for(std::min(PollInterval(status.waitHint), remaining));
        ReadServiceStatus(service, status);
        // A check point that goes back means the service gave up its progress count; waiting on
        // would only guess. The caller reports the state the service is in now.
        if (status.checkPoint < previousCheckPoint) return;
    }
}

// Opens the service and reads its status; false, with a zero status, when either fails.
bool ServiceControl::OpenAndQuery(Handles& handles, const std::string& name, ServiceStatus& status) {
    status = ServiceStatus{};
    try {
        handles.Open(name);
    } catch (const ServiceControlError&) {
        return false;
    }
    if (handles.service->QueryStatus(status) == 0) return true;
    status = ServiceStatus{};
    return false;
}

std::string ServiceControl::ServiceStatusText(const std::string& name) {
    ServiceStatus status;
    std::string displayName;
    std::string executablePath;
    QueryServiceInfo(name, status, displayName, executablePath);
    return displayName + ": " + ServiceStateText(status.currentState) + " " + AsciiLower(executablePath);
}

bool ServiceControl::IsServiceRunning(const std::string& name) {
    ServiceStatus status;
    return QueryServiceRunning(name, status);
}

bool ServiceControl::QueryServiceRunning(const std::string& name, ServiceStatus& status) {
    Handles handles(openManager_);
    return OpenAndQuery(handles, name, status) && status.currentState == service_state::kRunning;
}

bool ServiceControl::QueryServiceInfo(const std::string& name, ServiceStatus& status, std::string& displayName,
                                      std::string& executablePath) {
    displayName.clear();
    executablePath.clear();
    Handles handles(openManager_);
    if (!OpenAndQuery(handles, name, status)) return false;
    ServiceConfig config;
    if (handles.service->QueryConfig(config) == 0) {
        executablePath = ProgramPathOf(config.binaryPath);
        displayName = config.displayName;
    }
    return true;
}

bool ServiceControl::InstallService(const std::string& serviceName, const std::string& displayName,
                                    const std::string& executablePath) {
    log_.Status("Installing " + displayName + " at " + executablePath);
    try {
        Handles handles(openManager_);
        handles.OpenManager();
        const int code =
            handles.manager->Create(serviceName, displayName, QuotedProgramPath(executablePath), handles.service);
        // An existing service counts as installed and keeps its configuration.
        if (code != 0 && code != service_error::kServiceExists)
            throw ServiceControlError("Install service " + displayName + " failed.", code);
        log_.Status(displayName + " installed.");
        return true;
    } catch (const std::exception& error) {
        log_.Error(error.what());
        return false;
    }
}

void ServiceControl::RemoveService(const std::string& name) {
    log_.Status("Deleting service: " + name);
    {
        Handles handles(openManager_);
        handles.Open(name);
        if (int code = handles.service->Delete(); code != 0)
            throw ServiceControlError("Delete service " + name + " failed.", code);
    }
    log_.Status(name + " deleted.");
}

bool ServiceControl::StartNamedService(const std::string& name) {
    log_.Status("Starting service " + name);
    try {
        Handles handles(openManager_);
        handles.Open(name);
        // A refusal (for example: already running) shows in the state read next.
        handles.service->Start();
        ServiceStatus status;
        ReadServiceStatus(*handles.service, status);
        WaitForState(*handles.service, status, service_state::kRunning);
        const bool running = status.currentState == service_state::kRunning;
        if (running) log_.Status(name + " started.");
        else log_.Error(WithReason("Starting service.", StartFailureReason(*handles.service, status)));
        return running;
    } catch (const std::exception& error) {
        log_.Error(error.what());
        return false;
    }
}

bool ServiceControl::StopNamedService(const std::string& name, const std::string& programFileName) {
    log_.Status("Stopping service " + name);
    ServiceStatus status;
    try {
        Handles handles(openManager_);
        handles.Open(name);
        // A refusal (for example: not running) shows in the state read next.
        handles.service->Control(service_control::kStop, status);
        ReadServiceStatus(*handles.service, status);
        WaitForState(*handles.service, status, service_state::kStopped);
        if (status.currentState != service_state::kStopped) KillProcessByName(programFileName);
    } catch (const std::exception& error) {
        log_.Error(error.what());
    }
    // A service whose program had to be terminated did not stop by itself: not reported stopped.
    const bool stopped = status.currentState == service_state::kStopped;
    if (stopped) log_.Status(name + " stopped.");
    else log_.Error("Stopping service.");
    return stopped;
}

bool ServiceControl::KillProcessByName(const std::string& programFileName) {
    bool result = false;
    for (const ProcessEntry& process : ProcessSnapshot())
        if (ProgramNameMatches(process.executable, programFileName)) result = TerminateProcessById(process.id);
    return result;
}

}  // namespace vantrel::platform
