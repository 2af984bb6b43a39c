// The idle cost of the monitor service: CPU time and peak memory of the real vtmonitor (run with
// --console) over watch cycles with nothing due, beside ffsrvice running as FlashFilerService.
// Goals: under 0.1% of one core and under 20 MB. Three phases, each a fresh vtmonitor, measured
// from its "Started." line on (so the program's start is not counted):
//   wakes   the default 30 s cycle, sleeping 10 ms: the cost of one wake of the loop;
//   cycles  a 55 ms cycle, sleeping 10 ms (a cycle every 60 ms): the cost of one watch cycle;
//   idle    the program's defaults (a cycle every 31 s, a wake every second): the figure the
//           goals are judged on (--idle-seconds 600 for the full ten minutes).
// Built with VANTREL_BENCH=ON; scripts/bench.sh monitor runs it.
#include "ProgramFigures.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/ServiceControl.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr double kGoalCoreFraction = 0.001;
constexpr double kGoalMegabytes = 20.0;

struct Settings {
    int seconds = 30;      // each of the phases wakes and cycles
    int idleSeconds = 60;  // the phase idle
};

const char kUsage[] =
    "usage: vantrel_monitor_bench [--seconds N] [--idle-seconds N]\n"
    "  --seconds N       length of the wakes and cycles phases (30)\n"
    "  --idle-seconds N  length of the phase with the program's defaults (60; 600 for ten minutes)\n";

Settings ParseSettings(int argc, char** argv) {
    Settings settings;
    ParsePositiveOptions(argc, argv, {{"--seconds", &settings.seconds}, {"--idle-seconds", &settings.idleSeconds}});
    return settings;
}

// CPU time of every thread of the process, in seconds (the scheduler's nanosecond counts).
double CpuSeconds(qint64 pid) {
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream file(task.path() / "schedstat");
        unsigned long long nanoseconds = 0;
        if (!(file >> nanoseconds)) throw std::runtime_error("no /proc schedstat for the monitor");
        total += static_cast<double>(nanoseconds) / 1e9;
    }
    return total;
}

// Peak resident size of the process (VmHWM), in MB.
double PeakMegabytes(qint64 pid) {
    const std::uint64_t kb = PeakResidentKbOf(std::to_string(pid));
    if (kb == 0) throw std::runtime_error("no VmHWM for the monitor");
    return static_cast<double>(kb) / 1024.0;
}

int CountInLog(const QString& part) {
    std::ifstream file(ToPath(LogFilePath(TheSettings(), platform::Now())));
    int count = 0;
    for (std::string line; std::getline(file, line);)
        if (QString::fromStdString(line).contains(part)) ++count;
    return count;
}

struct PhaseResult {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double peakMegabytes = 0;
};

PhaseResult RunPhase(const fs::path& program, int cycleMs, int sleepMs, int seconds) {
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey,
                   {QStringLiteral("MonitorCycleMilliseconds"), QStringLiteral("MonitorSleepMilliseconds")}, {cycleMs, sleepMs});
    const QString started = QStringLiteral("Monitor: Status. Started.");
    const int startsBefore = CountInLog(started);
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    monitor.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    monitor.start(FromPath(program), {QStringLiteral("--console")});
    if (!monitor.waitForStarted(10000)) throw std::runtime_error("vtmonitor did not start");
    while (CountInLog(started) == startsBefore) {
        if (monitor.state() != QProcess::Running) throw std::runtime_error("vtmonitor ended at its start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const qint64 pid = monitor.processId();
    const double cpuAtStart = CpuSeconds(pid);
    const auto wallStart = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    PhaseResult result;
    result.cpuSeconds = CpuSeconds(pid) - cpuAtStart;
    result.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - wallStart).count();
    result.peakMegabytes = PeakMegabytes(pid);
    monitor.terminate();
    if (!monitor.waitForFinished(10000)) monitor.kill();
    return result;
}

// ffsrvice as FlashFilerService from a copy in the sandbox, so that it is the one stopped.
class ServerService {
public:
    explicit ServerService(const fs::path& folder) : program_(folder / "ffsrvice") {
        fs::create_directories(folder);
        fs::copy_file(FFSRVICE_PATH, program_);
        if (!InstallService(kServerServiceName, QStringLiteral("Vantrel Server"), FromPath(program_)) ||
            !StartNamedService(kServerServiceName))
            throw std::runtime_error("ffsrvice did not start as a service; see the log");
    }
    ~ServerService() {
        StopNamedService(kServerServiceName, FromPath(program_));
        KillProcessByName(FromPath(program_));
    }
    ServerService(const ServerService&) = delete;
    ServerService& operator=(const ServerService&) = delete;

private:
    fs::path program_;
};

int Run(const Settings& settings) {
    testing::TestSandbox sandbox;
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {QStringLiteral("ServerPort"), QStringLiteral("DiscoveryPort")},
                   {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(testing::FreeUdpPort())});
    SharedSettings& shared = TheSettings();
    LoadSettings(shared);
    shared.LogSource = QStringLiteral("bench");
    shared.NextBackup = platform::DateOf(platform::Now()) + 30;  // nothing due
    SaveNextBackup(shared);
    const fs::path programs = sandbox.root() / "programs";
    const ServerService server(programs);
    const fs::path monitor = programs / "vtmonitor";
    fs::copy_file(VTMONITOR_PATH, monitor);

    const PhaseResult wakes = RunPhase(monitor, 30000, 10, settings.seconds);
    const PhaseResult cycles = RunPhase(monitor, 55, 10, settings.seconds);
    const PhaseResult idle = RunPhase(monitor, 30000, 1000, settings.idleSeconds);

    // Upper bounds: the wakes include the service host's own signal polling (5 a second), and
    // the cycles those wakes too.
    const double wakeCost = wakes.cpuSeconds / (wakes.wallSeconds / 0.010);
    const double cycleCount = cycles.wallSeconds / 0.060;
    const double cycleCost = std::max(0.0, (cycles.cpuSeconds - wakeCost * (cycles.wallSeconds / 0.010)) / cycleCount);
    const double measured = idle.cpuSeconds / idle.wallSeconds;  // CPU seconds per second
    const double peak = std::max({wakes.peakMegabytes, cycles.peakMegabytes, idle.peakMegabytes});
    std::printf("wakes:  %.1f s, CPU %.3f s: %.1f us per wake of the loop\n", wakes.wallSeconds, wakes.cpuSeconds, wakeCost * 1e6);
    std::printf("cycles: %.1f s, CPU %.3f s, about %.0f cycles: %.0f us per watch cycle with nothing due\n", cycles.wallSeconds,
                cycles.cpuSeconds, cycleCount, cycleCost * 1e6);
    std::printf("idle at the defaults: %.1f s, CPU %.4f s: %.4f%% of one core; %.2f s of CPU in 10 minutes at this rate\n",
                idle.wallSeconds, idle.cpuSeconds, measured * 100, measured * 600);
    std::printf("peak memory: %.1f MB\n", peak);
    const bool met = measured < kGoalCoreFraction && peak < kGoalMegabytes;
    std::printf("goals (under %.1f%% of one core, under %.0f MB): %s\n", kGoalCoreFraction * 100, kGoalMegabytes,
                met ? "met" : "NOT met");
    return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        return vantrel::bench::Run(vantrel::bench::ParseSettings(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_monitor_bench: %s\n%s", error.what(), vantrel::bench::kUsage);
        return 1;
    }
}
