// Inside the service host (not for programs): the request queue and the life of one service
// run, shared by the Windows and Linux backends. The backend feeds control requests in with Post
// from its control thread and publishes the statuses through a StatusReporter.
#pragma once

#include "ServiceHost.h"
#include "ServiceManager.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantrel::platform {

class StatusReporter {
public:
    virtual ~StatusReporter() = default;
    virtual void Report(const ServiceStatus& status) = 0;
};

class ServiceRunner : public ServiceThread {
public:
    ServiceRunner(const ServiceDefinition& definition, HostedService& service, StatusReporter& reporter)
        : definition_(definition), service_(service), reporter_(reporter) {}

    // start pending, SvcStart, running, SvcExecute, stopped. Returns the exit status.
    int Run();

    // A control request from the service manager or the console (any thread).
    void Post(std::uint32_t control);

    bool Terminated() const override;
    void ProcessRequests(bool wait) override;
    void WaitForRequest(std::chrono::milliseconds timeout) override;
    void SetRequestNotifier(std::function<void()> notifier) override;
    void ReportProgress(std::uint32_t checkPoint, std::uint32_t waitHintMs) override;

private:
    void Report(std::uint32_t state, std::uint32_t checkPoint = 0, std::uint32_t waitHint = 0,
                std::uint32_t exitCode = 0);
    std::uint32_t AcceptedControls(std::uint32_t state) const;
    void Handle(std::uint32_t control);
    void WaitWhilePaused();
    bool TakeRequest(std::uint32_t& control, bool wait);

    const ServiceDefinition& definition_;
    HostedService& service_;
    StatusReporter& reporter_;

    mutable std::mutex mutex_;  // guards requests_ and notifier_
    std::condition_variable requestArrived_;
    std::deque<std::uint32_t> requests_;
    std::function<void()> notifier_;
    std::mutex reportMutex_;  // the control thread and the service thread both report
    std::uint32_t reportedState_ = 0;  // guarded by reportMutex_
    bool terminated_ = false;  // service thread only
    bool paused_ = false;      // service thread only
};

// The backend's part of RunServiceProgram for the two run modes.
int RunUnderServiceManager(const ServiceDefinition& definition, HostedService& service);
int RunInConsole(const ServiceDefinition& definition, HostedService& service);

}  // namespace vantrel::platform
