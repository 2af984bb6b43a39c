// Linux side of the service host. The local service manager starts the program with
// VANTREL_SERVICE_NAME set and sends signals for the controls; the program publishes its status
// in the service's status file. In the foreground (--console) Ctrl+C and SIGTERM stop it.
#include "../ServiceRunner.h"

#include "LocalServices.h"

#include "../AsciiCase.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace vantrel::platform {
namespace {

std::uint32_t ControlOfSignal(int signal) {
    switch (signal) {
        case SIGTERM:
        case SIGINT: return service_control::kStop;
        case SIGHUP: return service_control::kShutdown;
        case SIGUSR1: return service_control::kPause;
        case SIGUSR2: return service_control::kContinue;
        default: return 0;
    }
}

sigset_t ControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, signal);
    return signals;
}

// Turns the control signals into requests. The signals are blocked in the calling thread (and
// so in every thread it starts later) and taken here with sigtimedwait, so no handler runs at
// an arbitrary point of the program.
class SignalThread {
public:
    explicit SignalThread(ServiceRunner& runner) : runner_(runner) {
        const sigset_t signals = ControlSignals();
        pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
        thread_ = std::thread([this] { Listen(); });
    }

    ~SignalThread() {
        stopping_ = true;
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }

    SignalThread(const SignalThread&) = delete;
    SignalThread& operator=(const SignalThread&) = delete;

private:
    void Listen() {
        const sigset_t signals = ControlSignals();
        const timespec poll{0, 200'000'000};
        while (!stopping_) {
            const int signal = sigtimedwait(&signals, nullptr, &poll);
            if (signal > 0) runner_.Post(ControlOfSignal(signal));
        }
    }

    ServiceRunner& runner_;
    sigset_t previousMask_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class StatusFileReporter : public StatusReporter {
public:
    explicit StatusFileReporter(std::filesystem::path folder) : folder_(std::move(folder)) {
        published_.processId = ::getpid();
        published_.processStartTime = local_services::ProcessStartTime(published_.processId);
    }

    void Report(const ServiceStatus& status) override {
        published_.status = status;
        try {
            // A deleted service keeps running until stopped but has no record left to update.
            if (std::filesystem::exists(folder_ / "config")) local_services::WritePublishedStatus(folder_, published_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Unable to publish the service status: %s\n", error.what());
        }
    }

private:
    std::filesystem::path folder_;
    local_services::PublishedStatus published_;
};

class NoReporter : public StatusReporter {
public:
    void Report(const ServiceStatus&) override {}
};

}  // namespace

int RunUnderServiceManager(const ServiceDefinition& definition, HostedService& service) {
    const char* startedAs = std::getenv(local_services::kServiceNameVariable);
    const auto folder = local_services::ServiceFolder(definition.name);
    if (startedAs == nullptr || !EqualsIgnoringAsciiCase(startedAs, definition.name) || !folder) {
        std::fprintf(stderr,
                     "%s runs as the service %s: start it through the service manager, install it with INSTALL, "
                     "or run it in the foreground with --console.\n",
                     definition.displayName.c_str(), definition.name.c_str());
        return 2;
    }
    StatusFileReporter reporter(*folder);
    ServiceRunner runner(definition, service, reporter);
    SignalThread signals(runner);
    return runner.Run();
}

int RunInConsole(const ServiceDefinition& definition, HostedService& service) {
    NoReporter reporter;
    ServiceRunner runner(definition, service, reporter);
    SignalThread signals(runner);
    return runner.Run();
}

}  // namespace vantrel::platform
