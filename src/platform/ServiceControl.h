// Service control: installs, removes, starts and stops services and reads their state, over the
// local service manager (ServiceManager.h). Every step that changes something leaves a status or
// error line in the log it is given, so the log tells what was done to which service.
//
// One ServiceControl per thread: an operation holds its manager and service handles only while
// it runs, so the object is not reentrant.
#pragma once

#include "ServiceManager.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace vantrel::platform {

// Receives the log lines of the operations (the programs write them to the event log).
class ServiceLog {
public:
    virtual ~ServiceLog() = default;
    virtual void Status(const std::string& line) = 0;
    virtual void Error(const std::string& line) = 0;
};

// The text of a service state for the status panel: "Running", "Stopped", ..., "Unknown".
std::string ServiceStateText(std::uint32_t state);

class ServiceControl {
public:
    static constexpr std::chrono::seconds kDefaultWait{20};

    using ManagerOpener = int (*)(std::unique_ptr<ServiceManagerHandle>&);

    // `stateChangeWait` bounds the wait of start and stop; `openManager` is the local service
    // manager unless a test brings its own.
    explicit ServiceControl(ServiceLog& log, std::chrono::milliseconds stateChangeWait = kDefaultWait,
                            ManagerOpener openManager = OpenLocalServiceManager)
        : log_(log), stateChangeWait_(stateChangeWait), openManager_(openManager) {}

    // Display name + ": " + state text + " " + the program path in lower case; ": Unknown " for a
    // service that is not installed.
    std::string ServiceStatusText(const std::string& name);
    bool IsServiceRunning(const std::string& name);
    // True when the service runs; false as well when it cannot be opened or queried. Logs nothing.
    bool QueryServiceRunning(const std::string& name, ServiceStatus& status);
    // True when the service could be opened and queried. `executablePath` is the program path
    // without the quotes it is registered with. Logs nothing.
    bool QueryServiceInfo(const std::string& name, ServiceStatus& status, std::string& displayName,
                          std::string& executablePath);
    // True when the service was created or already existed (an existing one is left as it is).
    bool InstallService(const std::string& serviceName, const std::string& displayName,
                        const std::string& executablePath);
    // Raises ServiceControlError when the manager or the service cannot be opened or deleted.
    void RemoveService(const std::string& name);
    // True when the service runs at the end.
    bool StartNamedService(const std::string& name);
    // True when the service is stopped at the end. One that does not stop in time has the
    // processes of `programFileName` terminated and is reported as not stopped.
    bool StopNamedService(const std::string& name, const std::string& programFileName);
    // Terminates every process of the program; the outcome of the last attempt, false when no
    // process matched. Nothing protects the caller's own process.
    static bool KillProcessByName(const std::string& programFileName);

private:
    struct Handles;

    static bool OpenAndQuery(Handles& handles, const std::string& name, ServiceStatus& status);

    // Waits until the state is `wanted`, the wait time has passed or the check point fell.
    void WaitForState(ServiceHandle& service, ServiceStatus& status, std::uint32_t wanted) const;

    ServiceLog& log_;
    std::chrono::milliseconds stateChangeWait_;
    ManagerOpener openManager_;
};

// An operation's failure: its own words, a blank and the system's message for the error code.
class ServiceControlError : public std::runtime_error {
public:
    ServiceControlError(const std::string& text, int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace vantrel::platform
