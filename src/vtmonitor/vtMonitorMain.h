// TvtMonitorSvc: the monitor service vtMonitorSvc, the service object that the service host runs
// on its service thread. Its execute handler is the watch loop: it looks at the tick count every
// second (WatchTiming) and runs one watch cycle when more than 30 seconds have passed since the
// last one, or since the service started or resumed. All handlers write their status lines to
// the event log. Made once by the program's main; tests make it with fakes.
#pragma once

#include "WatchCycle.h"
#include "WatchTiming.h"

#include "platform/ServiceHost.h"

#include <functional>
#include <memory>

namespace vantrel::monitor {

// The definition the program installs itself with (INSTALL) and runs under.
platform::ServiceDefinition MonitorServiceDefinition(const SharedSettings& settings);

class TvtMonitorSvc : public platform::HostedService {
public:
    // Makes the server connection at the first cycle; it lives until the execute handler ends.
    using ServerFactory = std::function<std::unique_ptr<MonitorServer>()>;

    TvtMonitorSvc(SharedSettings& settings, MonitorServices& services, ServerFactory makeServer, WatchTiming timing);

    bool SvcStart(platform::ServiceThread& thread) override;
    void SvcExecute(platform::ServiceThread& thread) override;
    bool SvcStop() override;
    bool SvcPause() override;
    bool SvcContinue() override;
    void SvcShutdown() override;
    void SvcAfterInstall() override;

private:
    // Step 1 of the loop: a cycle when its interval has passed (or the tick count wrapped).
    void RunCycleWhenDue();
    void Log(const QString& line) const;

    SharedSettings& settings_;
    MonitorServices& services_;
    ServerFactory makeServer_;
    WatchTiming timing_;
    std::uint32_t lastTick_ = 0;  // LastTick
    std::unique_ptr<MonitorServer> server_;
    std::unique_ptr<WatchCycle> cycle_;
};

}  // namespace vantrel::monitor
