// Start-up of the server monitor: the time from starting vtmanager to its first filled panel,
// and its peak memory, against the same work done from the command line in the same run
// (vtctl installing and starting the server service, then asking it for its figures and the
// servers on the network). The first run starts from nothing installed, the later ones find the
// service running. Runs on the offscreen platform in a sandbox of its own. Built with
// VANTREL_BENCH=ON; scripts/bench.sh manager runs it. Not part of CI.
#include "ProgramFigures.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"
#include "tools/sample/SampleDatabase.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Installation {
    fs::path programs;

    QString Program(const char* name) const { return FromPath(programs / name); }

    void Run(const QStringList& arguments) const {
        QProcess vtctl;
        vtctl.start(Program("vtctl"), arguments);
        if (!vtctl.waitForFinished(120000)) throw std::runtime_error("vtctl did not finish");
    }
};

// The product's programs side by side in the sandbox, the database server on free loopback
// ports, and a sample database in the data folder.
Installation Install(const testing::TestSandbox& sandbox) {
    Installation installation{sandbox.root() / "Vantrel Server"};
    fs::create_directories(installation.programs);
    for (const char* program : {"ffsrvice", "vtmanager", "vtctl"})
        fs::copy_file(fs::path(VANTREL_PROGRAM_FOLDER) / program, installation.programs / program);
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                   {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(testing::FreeUdpPort())});
    SharedSettings settings;
    LoadSettings(settings);
    sample::SampleOptions options;
    options.employees = 50;
    options.years = 3;
    options.scrambleKey = "bench key phrase";
    sample::WriteSampleDatabase(ToPath(settings.DataFolder), options);
    return installation;
}

struct ManagerStart {
    double seconds = 0;
    std::uint64_t peakKb = 0;
};

// Starts vtmanager and waits for its word that the panel is filled.
ManagerStart StartManager(const Installation& installation, const fs::path& screenshot) {
    QProcess manager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VANTREL_SCREENSHOT"), FromPath(screenshot));
    manager.setProcessEnvironment(environment);
    const auto start = Clock::now();
    manager.start(installation.Program("vtmanager"), {});
    ManagerStart result;
    while (manager.waitForReadyRead(60000)) {
        if (!manager.readAllStandardOutput().contains("Screenshot of the filled window")) continue;
        result.seconds = SecondsSince(start);
        result.peakKb = PeakResidentKbOf(std::to_string(manager.processId()));
        break;
    }
    manager.kill();
    manager.waitForFinished(10000);
    if (result.seconds == 0) throw std::runtime_error("vtmanager did not fill its panel within a minute");
    return result;
}

// The same work from the command line: the service installed (first run) and started, then the
// figures and the discovery of the status panel.
double CommandLinePeer(const Installation& installation, bool install) {
    const auto start = Clock::now();
    if (install) installation.Run({"service", "install", "FlashFilerService", "--program", installation.Program("ffsrvice")});
    installation.Run({"service", "start", "FlashFilerService"});
    installation.Run({"stats"});
    installation.Run({"servers"});
    return SecondsSince(start);
}

void RemoveServices(const Installation& installation) {
    installation.Run({"service", "stop", "FlashFilerService"});
    installation.Run({"service", "remove", "FlashFilerService"});
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Run(int runs) {
    testing::TestSandbox sandbox;
    const Installation installation = Install(sandbox);
    std::printf("%-12s %12s %12s %8s %12s\n", "run", "vtmanager s", "vtctl s", "ratio", "peak MiB");
    std::vector<double> warmRatios;
    std::vector<double> warmSeconds;
    std::uint64_t peakKb = 0;
    for (int run = 0; run < runs; ++run) {
        const bool cold = run == 0;
        if (cold) RemoveServices(installation);
        const double peer = CommandLinePeer(installation, cold);
        if (cold) RemoveServices(installation);
        const ManagerStart manager = StartManager(installation, sandbox.root() / "window.png");
        peakKb = std::max(peakKb, manager.peakKb);
        const double ratio = manager.seconds / peer;
        if (!cold) warmRatios.push_back(ratio);
        if (!cold) warmSeconds.push_back(manager.seconds);
        std::printf("%-12s %12.3f %12.3f %8.2f %12.1f\n", cold ? "installing" : "running", manager.seconds, peer, ratio,
                    static_cast<double>(manager.peakKb) / 1024.0);
    }
    RemoveServices(installation);
    if (!warmRatios.empty()) {
        std::printf("median ratio with the service running: %.2f\n", Median(warmRatios));
        const double seconds = Median(warmSeconds);
        std::printf("first filled panel with the service running: %.3f s (goal: within 1 s, %s)\n", seconds,
                    seconds <= 1.0 ? "met" : "not met");
    }
    std::printf("peak memory of vtmanager: %.1f MiB\n", static_cast<double>(peakKb) / 1024.0);
    return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int runs = 4;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(2, std::atoi(argv[2]));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: vantrel_manager_bench [--runs N]   (N >= 2; default 4)\n");
        return 1;
    }
    try {
        return vantrel::bench::Run(runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_manager_bench: %s\n", error.what());
        return 1;
    }
}
