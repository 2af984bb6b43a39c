/*
 * Runs the monitor's watch loop and answers the service host's requests. SvcStart loads the next
 * backup time and sets the tick that SvcExecute's loop measures from. Each pass first runs a cycle
 * if one is due, then waits for and processes requests. An exception is logged and the loop goes
 * on.
 */
#include "vtMonitorMain.h"

#include "base/EventLog.h"
#include "base/ServiceControl.h"

#include <chrono>

namespace vantrel::monitor {

platform::ServiceDefinition MonitorServiceDefinition(const SharedSettings& settings) {
    platform::ServiceDefinition definition;
    definition.name = kMonitorServiceName.toStdString();
    definition.displayName = (QStringLiteral("Vantrel Monitor ") + settings.VersionText).toStdString();
    definition.waitHintMs = 2000;
    definition.acceptsPause = true;
    return definition;
}

TvtMonitorSvc::TvtMonitorSvc(SharedSettings& settings, MonitorServices& services, ServerFactory makeServer, WatchTiming timing)
    : settings_(settings), services_(services), makeServer_(std::move(makeServer)), timing_(timing) {}

bool TvtMonitorSvc::SvcStart(platform::ServiceThread& /*thread*/) {
    LoadNextBackup(settings_);
    Log(QStringLiteral("Started. Next backup time: ") + FormatDateIfSet(QStringLiteral("c"), settings_.NextBackup));
    lastTick_ = TickCount();
    return true;
}

void TvtMonitorSvc::SvcExecute(platform::ServiceThread& thread) {
    while (!thread.Terminated()) {
        try {
            RunCycleWhenDue();
            // Returns at once when a request comes, so a stop is answered within one pass.
            thread.WaitForRequest(std::chrono::milliseconds(timing_.sleepMs));
            thread.ProcessRequests(false);
        } catch (const std::exception& error) {
            LogMessage(settings_, QString::fromStdString(error.what()), true);
        }
    }
    // The cycle was built on *server_, so it is released before the server.
    cycle_.reset();
    server_.reset();
}

void TvtMonitorSvc::RunCycleWhenDue() {
    const std::uint32_t tick = TickCount();
    // Unsigned arithmetic: with lastTick_ 1000 and an interval of 30000, tick 31000 is not yet due
    // and 31001 is. A smaller tick, after a wrap or a clock set back, is due at once.
    if (!(tick - lastTick_ > timing_.cycleIntervalMs || tick < lastTick_)) return;
    // Stored before the work, so a cycle that throws is tried again only when next due, not on
    // every pass.
    lastTick_ = tick;
    if (!server_) {
        server_ = makeServer_();
        cycle_ = std::make_unique<WatchCycle>(*server_, services_, settings_);
    }
    cycle_->Run();
}

bool TvtMonitorSvc::SvcStop() {
    Log(QStringLiteral("Stopped"));
    return true;
}

bool TvtMonitorSvc::SvcPause() {
    Log(QStringLiteral("Paused"));
    return true;
}

bool TvtMonitorSvc::SvcContinue() {
    // Time spent paused does not count towards the interval.
    lastTick_ = TickCount();
    Log(QStringLiteral("Resumed"));
    return true;
}

void TvtMonitorSvc::SvcShutdown() { Log(QStringLiteral("Shutdown")); }

void TvtMonitorSvc::SvcAfterInstall() { Log(QStringLiteral("Installed")); }

void TvtMonitorSvc::Log(const QString& line) const { LogMessage(settings_, line, false); }

}  // namespace vantrel::monitor
