// Benchmark of what the database server adds to the client components' work: the same client
// classes (TffClient, TffSession, TffDatabase, TffTable) run once on the real ffsrvice over
// loopback TCP and once on the server engine in this process. It reports round trips per
// second of a small request, and the records per second of a server-side copy of a large
// "times" table into a new table, with the ratio server / in process (the goal: below 1.10).
// Built with VANTREL_BENCH=ON; scripts/bench.sh server runs it. Not part of CI.
#include "TimesData.h"

#include "dbclient/RemoteServerEngine.h"
#include "dbclient/Table.h"
#include "dbserver/engine/ServerEngine.h"
#include "storage/Table.h"
#include "tools/sample/SampleTables.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using namespace vantrel::db;
using Clock = std::chrono::steady_clock;

constexpr double kDayMs = 86'400'000.0;
constexpr std::uint32_t kBlockSize = 4096;
constexpr std::uint64_t kEngineMemoryMB = 256;  // what ffsrvice gives its engine by default
constexpr char kAlias[] = "bench";
constexpr char kSource[] = "times";
constexpr char kTarget[] = "times copy";
constexpr double kGoalRatio = 1.10;

struct Settings {
    std::size_t records = 1'000'000;
    int roundTrips = 20'000;
    int runs = 3;
};

const char kUsage[] =
    "usage: vantrel_server_bench [--records N] [--round-trips N] [--runs N]\n"
    "  --records N      records of the copied table (1000000)\n"
    "  --round-trips N  small requests timed on each engine (20000)\n"
    "  --runs N         copies on each engine; the median is reported (3)\n";

Settings ParseSettings(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value of " + name);
        const long long value = std::stoll(argv[i + 1]);
        if (value < 1) throw std::invalid_argument(name + " must be at least 1");
        if (name == "--records") settings.records = static_cast<std::size_t>(value);
        else if (name == "--round-trips") settings.roundTrips = static_cast<int>(value);
        else if (name == "--runs") settings.runs = static_cast<int>(value);
        else throw std::invalid_argument("unknown option " + name);
    }
    return settings;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-server-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The source table: the sample's "times" definition filled with the table benchmark's punches.
void WriteTimesTable(const fs::path& folder, std::size_t count) {
    using namespace vantrel::sample::times;
    auto table = storage::Table::Create(storage::TableFilePath(folder, kSource), sample::TimesDictionary(kBlockSize), kBlockSize);
    storage::RecordBuffer buffer(table->dictionary());
    table->BeginTransaction();
    for (std::size_t i = 0; i < count; ++i) {
        const TimeRecord r = MakeTimeRecord(i, count);
        buffer.Set(kId, std::int64_t{r.id});
        buffer.Set(kEmployee, std::int64_t{r.employee});
        buffer.Set(kInDate, static_cast<double>(r.inDate));
        buffer.Set(kInTime, r.inTimeMs / kDayMs);
        buffer.Set(kOutDate, static_cast<double>(r.outDate));
        buffer.Set(kOutTime, r.outTimeMs / kDayMs);
        buffer.Set(kHours, r.hours);
        buffer.Set(kNote, r.note);
        table->Insert(buffer);
    }
    table->Commit();
}

std::uint16_t FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

// ffsrvice on a free loopback port, with its own sandbox and no discovery answers; stopped
// with SIGTERM when the benchmark ends.
class ServerProcess {
public:
    explicit ServerProcess(const fs::path& sandbox) : port_(FreeLoopbackPort()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_SANDBOX"), QString::fromStdString(sandbox.string()));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VANTREL_FFSRVICE),
                       {QStringLiteral("--console"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                        QString::number(port_), QStringLiteral("--discovery-port"), QStringLiteral("0"),
                        QStringLiteral("--config-folder"), QString::fromStdString((sandbox / "server").string())});
        if (!process_.waitForStarted()) throw std::runtime_error("cannot start " VANTREL_FFSRVICE);
    }
    ~ServerProcess() {
        process_.terminate();
        if (!process_.waitForFinished(20000)) process_.kill();
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    std::uint16_t port_;
    QProcess process_;
};

// The client components on one engine, with the benchmark's folder open as a database.
class ClientStack {
public:
    ClientStack(TffBaseServerEngine& engine, const fs::path& folder, const std::function<bool()>& keepTrying) {
        client_.setClientName(QStringLiteral("vantrel_server_bench"));
        client_.setServerEngine(&engine);
        client_.setTimeOut(60000);
        OpenClient(keepTrying);
        session_.setClient(&client_);
        session_.Open();
        const QString path = QString::fromStdString(folder.string());
        if (!session_.IsAlias(QLatin1String(kAlias))) session_.AddAlias(QLatin1String(kAlias), path);
        database_.setSession(&session_);
        database_.setAliasName(QLatin1String(kAlias));
        database_.Open();
    }

    TffSession& session() { return session_; }
    TffDatabase& database() { return database_; }

private:
    // A server just started may not listen yet: connection attempts go on while it runs.
    void OpenClient(const std::function<bool()>& keepTrying) {
        const auto start = Clock::now();
        for (;;) {
            try {
                client_.Open();
                return;
            } catch (const EngineError&) {
                if (!keepTrying() || SecondsSince(start) > 20) throw;
                QThread::msleep(50);
            }
        }
    }

    TffClient client_;
    TffSession session_;
    TffDatabase database_;
};

double RoundTripsPerSecond(TffSession& session, int count) {
    for (int i = 0; i < 100; ++i) (void)session.GetServerDateTime();  // connection and caches warm
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) (void)session.GetServerDateTime();
    return count / SecondsSince(start);
}

// One server-side copy of the whole source table (in "Date" order, as the archive copies) into
// a new table made from its definition. Leaves no table open, so the other engine can go next.
double CopySeconds(ClientStack& stack, std::uint64_t expected) {
    TffTable source;
    source.setDatabase(&stack.database());
    source.setTableName(QLatin1String(kSource));
    source.setIndexName(QStringLiteral("Date"));
    source.Open();
    stack.database().CreateTable(true, QLatin1String(kTarget), source.definition());
    TffTable target;
    target.setDatabase(&stack.database());
    target.setTableName(QLatin1String(kTarget));
    target.Open();
    const auto start = Clock::now();
    const std::uint64_t copied = target.CopyRecords(source);
    const double seconds = SecondsSince(start);
    if (copied != expected || target.RecordCount() != expected)
        throw std::runtime_error("the copy holds " + std::to_string(copied) + " records, not " + std::to_string(expected));
    target.Close();
    source.Close();
    stack.session().CloseInactiveTables();
    return seconds;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Statistics asked on a second connection, first with the server idle, then while the first
// connection runs a large copy: a copy holds only its tables' locks, so the answers should come
// as fast as on an idle server.
void ReportStatisticsDuringCopy(TFFRemoteServerEngine& engine, const fs::path& data, ClientStack& copier,
                                std::uint64_t records) {
    std::vector<double> idle;
    std::vector<double> busy;
    std::atomic<bool> ready{false};
    std::atomic<bool> copying{false};
    std::atomic<bool> copied{false};
    std::thread watcher([&] {
        ClientStack stack(engine, data, [] { return false; });
        const auto ask = [&](std::vector<double>& times) {
            const auto start = Clock::now();
            (void)stack.session().GetServerStatistics();
            times.push_back(SecondsSince(start) * 1000.0);
        };
        for (int i = 0; i < 2000; ++i) ask(idle);
        ready = true;
        while (!copying) std::this_thread::yield();
        while (!copied) ask(busy);
    });
    while (!ready) std::this_thread::yield();
    copying = true;
    CopySeconds(copier, records);
    copied = true;
    watcher.join();
    std::printf("  %-28s idle: median %.3f ms, 99%% %.3f ms, max %.3f ms;  during the copy (%zu answers): median %.3f ms, "
                "99%% %.3f ms, max %.3f ms\n",
                "statistics on 2nd connection", Median(idle), Percentile(idle, 0.99), Percentile(idle, 1.0), busy.size(),
                Median(busy), Percentile(busy, 0.99), Percentile(busy, 1.0));
}

int Run(const Settings& settings) {
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    fs::create_directories(data);
    std::printf("Server benchmark: %zu records, %d runs, %d round trips\n", settings.records, settings.runs, settings.roundTrips);
    const auto built = Clock::now();
    WriteTimesTable(data, settings.records);
    std::printf("  source table written in %.1f s (%.1f MB)\n", SecondsSince(built),
                static_cast<double>(fs::file_size(storage::TableFilePath(data, kSource))) / (1024.0 * 1024.0));

    ServerProcess server(temp.path() / "sandbox");
    TffLegacyTransport transport;
    transport.setEnabled(true);
    transport.setServerName(QStringLiteral("VantrelServer@127.0.0.1:%1").arg(server.port()));
    TFFRemoteServerEngine remoteEngine;
    remoteEngine.setTransport(&transport);
    ClientStack remote(remoteEngine, data, [&] { return server.running(); });
    TffServerEngine localEngine(EngineConfig{{}, kEngineMemoryMB});
    ClientStack local(localEngine, data, [] { return false; });
    std::printf("  ffsrvice on 127.0.0.1:%u\n\n", static_cast<unsigned>(server.port()));

    const double remoteTrips = RoundTripsPerSecond(remote.session(), settings.roundTrips);
    const double localTrips = RoundTripsPerSecond(local.session(), settings.roundTrips);
    std::printf("  %-28s server %9.0f /s (%6.1f us)   in process %11.0f /s (%6.2f us)\n", "round trip, GetServerDateTime",
                remoteTrips, 1e6 / remoteTrips, localTrips, 1e6 / localTrips);
    std::fflush(stdout);

    std::vector<double> remoteTimes;
    std::vector<double> localTimes;
    const double records = static_cast<double>(settings.records);
    for (int run = 1; run <= settings.runs; ++run) {
        // Turn about, so that neither engine always finds the other's pages in the cache.
        if (run % 2 != 0) {
            remoteTimes.push_back(CopySeconds(remote, settings.records));
            localTimes.push_back(CopySeconds(local, settings.records));
        } else {
            localTimes.push_back(CopySeconds(local, settings.records));
            remoteTimes.push_back(CopySeconds(remote, settings.records));
        }
        std::printf("  copy, run %-18d server %7.2f s (%8.0f rec/s)   in process %7.2f s (%8.0f rec/s)   ratio %5.3f\n", run,
                    remoteTimes.back(), records / remoteTimes.back(), localTimes.back(), records / localTimes.back(),
                    remoteTimes.back() / localTimes.back());
        std::fflush(stdout);
    }
    const double ratio = Median(remoteTimes) / Median(localTimes);
    std::printf("  %-28s server %7.2f s (%8.0f rec/s)   in process %7.2f s (%8.0f rec/s)   ratio %5.3f (goal below %.2f: %s)\n",
                "copy, median", Median(remoteTimes), records / Median(remoteTimes), Median(localTimes),
                records / Median(localTimes), ratio, kGoalRatio, ratio < kGoalRatio ? "met" : "missed");
    ReportStatisticsDuringCopy(remoteEngine, data, remote, settings.records);
    std::fflush(stdout);  // before the server's farewell on standard error
    return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(vantrel::bench::kUsage, stdout);
        return 0;
    }
    try {
        return vantrel::bench::Run(vantrel::bench::ParseSettings(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_server_bench: %s\n", error.what());
        return 1;
    }
}
