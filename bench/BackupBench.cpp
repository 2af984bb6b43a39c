// Benchmark of the full backup against its physical limit: the whole BackupDatabase (the copies
// made by the real ffsrvice, the ZIP written and read back, the copies deleted) against Info-ZIP's
// "zip -6" of the same table files alone, on a large sample database. The ratio backup / zip is
// the figure; the goal is 1.1 or below. Built with VANTREL_BENCH=ON; scripts/bench.sh backup runs it.
// Not part of CI.
#include "DatabaseFixtures.h"
#include "ProgramFigures.h"
#include "ServerProcess.h"

#include "backup/BackupDatabase.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "platform/Clock.h"
#include "tools/sample/SampleDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kGoalRatio = 1.1;

struct Settings {
    int employees = 400;
    int years = 8;
    int runs = 3;
};

const char kUsage[] =
    "usage: vantrel_backup_bench [--employees N] [--years N] [--runs N]\n"
    "  --employees N  staff of the sample database, at most 1000 (400)\n"
    "  --years N      years of history, at most 30 (8)\n"
    "  --runs N       backups and zips timed; the medians are reported (3)\n";

Settings ParseSettings(int argc, char** argv) {
    Settings settings;
    ParsePositiveOptions(argc, argv,
                         {{"--employees", &settings.employees}, {"--years", &settings.years}, {"--runs", &settings.runs}});
    return settings;
}

// CPU seconds (user and system) of this process with its threads, or of its ended children.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The folder of machine state for this run, removed at the end.
class Sandbox {
public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-backup-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        ::setenv("VANTREL_SANDBOX", root_.c_str(), 1);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

double TimeZip(const fs::path& data, const fs::path& zip) {
    QStringList arguments{QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"), FromPath(zip)};
    for (const char* table : {"employees", "loc", "log", "times"}) arguments << FromPath(data / (std::string(table) + ".ff2"));
    const auto start = Clock::now();
    QProcess zipProcess;
    zipProcess.start(QStringLiteral("zip"), arguments);
    if (!zipProcess.waitForFinished(-1) || zipProcess.exitCode() != 0) throw std::runtime_error("zip failed");
    const double seconds = SecondsSince(start);
    fs::remove(zip);
    return seconds;
}

// The process's peak resident size (VmHWM) in KiB, and its reset (Linux 4.0 and later), so that
// the figure is the backups' own and not the sample's writing; 0 where /proc has neither.
std::uint64_t PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The log lies in the sandbox, which goes at the end: a failure shows it here.
void PrintLog(const SharedSettings& shared) {
    QFile log(LogFilePath(shared, platform::Now()));
    if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s", log.readAll().constData());
}

int Run(const Settings& settings) {
    Sandbox sandbox;
    SharedSettings& shared = TheSettings();
    LoadSettings(shared);
    const fs::path data = ToPath(shared.DataFolder);
    sample::SampleOptions options;
    options.employees = settings.employees;
    options.years = settings.years;
    options.lastDay = 44313;
    options.scrambleKey = "bench key";
    std::uintmax_t bytes = 0;
    for (const auto& table : sample::WriteSampleDatabase(data, options)) {
        bytes += fs::file_size(data / (table.name + ".ff2"));
        std::printf("%-10s %9llu records\n", table.name.c_str(), static_cast<unsigned long long>(table.records));
    }
    std::printf("table files: %.1f MB\n", static_cast<double>(bytes) / 1e6);

    testing::ServerProcess server(sandbox.root() / "server");
    testing::RemoteChain remote(server.serverName());
    remote.chain.session.Open();
    remote.chain.session.AddAlias(QStringLiteral("Current"), shared.DataFolder);
    // As the server monitor points it at start-up: the server opens the export database only in
    // an alias's folder.
    remote.chain.session.AddAlias(QStringLiteral("Backup"), shared.BackupFolder);
    db::TffDatabase& live = remote.chain.database;
    live.Open();

    ResetPeakResident();
    std::vector<double> backups, zips;
    for (int run = 1; run <= settings.runs; ++run) {
        const auto start = Clock::now();
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        QString zip;
        if (BackupDatabase(live, {}, 0, zip) != BackupOutcome::kDone) {
            PrintLog(shared);
            throw std::runtime_error("the backup failed; see the log above");
        }
        backups.push_back(SecondsSince(start));
        const double backupCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
        const auto zipSize = fs::file_size(ToPath(zip));
        fs::remove(ToPath(zip));
        const double zipCpuBefore = CpuSeconds(RUSAGE_CHILDREN);
        zips.push_back(TimeZip(data, sandbox.root() / "zip6.zip"));
        // CPU here: this process with its threads, not the server's copies. Against the wall time
        // it shows whether the compression got more than one core.
        std::printf("run %d: backup %.2f s (ZIP %.1f MB, CPU here %.2f s), zip -6 %.2f s (CPU %.2f s), ratio %.2f\n", run,
                    backups.back(), static_cast<double>(zipSize) / 1e6, backupCpu, zips.back(),
                    CpuSeconds(RUSAGE_CHILDREN) - zipCpuBefore, backups.back() / zips.back());
    }
    std::printf("peak memory of this process during the backups: %.1f MB (VmHWM)\n", static_cast<double>(PeakResidentKb()) / 1024);
    const double ratio = Median(backups) / Median(zips);
    std::printf("median: backup %.2f s, zip -6 %.2f s, ratio %.2f (goal %.1f or below): %s\n", Median(backups), Median(zips),
                ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met");
    return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        return vantrel::bench::Run(vantrel::bench::ParseSettings(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_backup_bench: %s\n%s", error.what(), vantrel::bench::kUsage);
        return 1;
    }
}
