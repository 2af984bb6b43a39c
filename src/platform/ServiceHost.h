// The service host: runs a service program under the service manager (the Windows service
// dispatcher, or the Linux local service manager) or in the foreground, and calls the program's
// handlers. All handlers run on the thread that called RunServiceProgram, the service thread;
// control requests (stop, pause, continue, shutdown) wait in a queue until that thread takes them
// with ProcessRequests, so a handler never runs in the middle of the program's own work.
//
// Command line: INSTALL registers the program as its service and UNINSTALL removes it (either
// with SILENT to print nothing on success; a leading "/" or "-" is allowed, letters in any
// case); --console runs it in the foreground until Ctrl+C; no switch runs it as the service.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::platform {

struct ServiceDefinition {
    std::string name;         // "FlashFilerService"
    std::string displayName;  // used when the program installs itself
    std::uint32_t waitHintMs = 2000;
    bool acceptsPause = true;
};

// The service thread's view of the host.
class ServiceThread {
public:
    virtual ~ServiceThread() = default;
    // True once a stop or shutdown was accepted: SvcExecute should return.
    virtual bool Terminated() const = 0;
    // Runs the handlers of the waiting requests. With `wait`, blocks until at least one came.
    // After an accepted pause it blocks until continue, stop or shutdown arrives, so nothing of
    // the service runs while it is paused.
    virtual void ProcessRequests(bool wait) = 0;
    // Sleeps up to `timeout`, returning early when a request arrives.
    virtual void WaitForRequest(std::chrono::milliseconds timeout) = 0;
    // Called on the host's control thread whenever a request arrives, so a program that runs an
    // event loop can post a ProcessRequests call into it. Set it before blocking in the loop.
    virtual void SetRequestNotifier(std::function<void()> notifier) = 0;
    // While starting or stopping: tells the manager that the work goes on, with a check point
    // that grows at each call and the time until the next one.
    virtual void ReportProgress(std::uint32_t checkPoint, std::uint32_t waitHintMs) = 0;
};

// A service program. The handlers are those of the service framework the product was written
// for; each returns whether the request is accepted.
class HostedService {
public:
    virtual ~HostedService() = default;
    virtual bool SvcStart(ServiceThread& /*thread*/) { return true; }
    // Runs until thread.Terminated(); it must call thread.ProcessRequests regularly (or from the
    // request notifier). The default only waits for and handles requests.
    virtual void SvcExecute(ServiceThread& thread);
    virtual bool SvcStop() { return true; }
    virtual bool SvcPause() { return true; }
    virtual bool SvcContinue() { return true; }
    virtual void SvcShutdown() {}
    virtual void SvcAfterInstall() {}
};

enum class ServiceRunMode { Service, Console, Install, Uninstall };

struct ServiceCommandLine {
    ServiceRunMode mode = ServiceRunMode::Service;
    bool silent = false;
    std::vector<std::string> otherArguments;  // left for the program (console options)
};

ServiceCommandLine ParseServiceCommandLine(int argc, const char* const* argv);

// Runs the program as the command line asks; returns the process's exit status (0 on success,
// 1 on failure, 2 when the program was not started by the service manager and no switch says
// what to do).
int RunServiceProgram(const ServiceDefinition& definition, HostedService& service, const ServiceCommandLine& commandLine);

}  // namespace vantrel::platform
