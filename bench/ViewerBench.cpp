// The table viewer on a large table: a "times" table of 1,000,000 records against one of
// 10,000, each served by the real ffsrvice over loopback. For each: the time from opening the
// viewer (the button's work) to its first rows painted, and the viewer's memory (resident
// memory of this process, before and after, also after jumps to the middle and the end); then
// "Load All Records" against a plain scan of the same table through the client components
// (ReadBatch of 1000 to the end), and a filter on the server (count and first rows). Runs on
// the offscreen platform, each size in a process and sandbox of its own. Built with VANTREL_BENCH=ON; scripts/bench.sh
// viewer runs it (--records N for the large table). Not part of CI.
#include "ServerProcess.h"
#include "TestSandbox.h"
#include "TimesData.h"

#include "vtmanager/table_viewer/browseform.h"

#include "dbclient/RemoteServerEngine.h"
#include "storage/Table.h"
#include "tools/sample/SampleTables.h"

#include <QApplication>
#include <QProcess>
#include <QTableView>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Heap in use (small blocks and mapped ones), not resident memory: memory a closed window gave
// back to the allocator stays resident and would hide what the next one takes.
double HeapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

void WriteTimes(const fs::path& folder, std::size_t count) {
    fs::create_directories(folder);
    auto table = storage::Table::Create(storage::TableFilePath(folder, "times"), sample::TimesDictionary(4096), 4096);
    table->BeginTransaction();
    for (std::size_t i = 0; i < count; ++i) {
        const TimeRecord punch = MakeTimeRecord(i, count);
        storage::RecordBuffer r(table->dictionary());
        r.Set(sample::times::kEmployee, std::int64_t{punch.employee});
        r.Set(sample::times::kInDate, static_cast<double>(punch.inDate));
        r.Set(sample::times::kInTime, punch.inTimeMs / 86400000.0);
        r.Set(sample::times::kOutDate, static_cast<double>(punch.outDate));
        r.Set(sample::times::kOutTime, punch.outTimeMs / 86400000.0);
        r.Set(sample::times::kHours, punch.hours);
        if (!punch.note.empty()) r.Set(sample::times::kNote, punch.note);
        table->Insert(r);
    }
    table->Commit();
}

struct Connection {
    db::TffLegacyTransport transport;
    db::TFFRemoteServerEngine engine;
    db::TffClient client;
    db::TffSession session;

    explicit Connection(const QString& serverName) {
        transport.setServerName(serverName);
        transport.setEnabled(true);
        engine.setTransport(&transport);
        client.setClientName(QStringLiteral("viewerBench"));
        client.setServerEngine(&engine);
        session.setClient(&client);
        session.Open();
    }
};

struct Figures {
    std::size_t records = 0;
    double firstRowsMs = 0;
    double memoryMb = 0;        // the viewer's, right after its first rows
    double memoryAfterJumpsMb = 0;
    double filterMs = 0;
    std::uint64_t filtered = 0;
    double scanMs = 0;
    double loadAllMs = 0;
};

Figures Measure(const fs::path& root, std::size_t records) {
    Figures figures;
    figures.records = records;
    const fs::path data = root / ("data" + std::to_string(records));
    const fs::path config = root / ("server" + std::to_string(records));
    WriteTimes(data, records);
    fs::create_directories(config);
    std::ofstream(config / "aliases.txt") << "Current\t" << data.string() << "/\n";
    testing::ServerProcess server(config);
    Connection connection(server.serverName());

    // A plain scan through the client components, the floor for reading every record.
    {
        db::TffTable table;
        table.setSession(&connection.session);
        table.setDatabaseName(QStringLiteral("Current"));
        table.setTableName(QStringLiteral("times"));
        table.Open();
        const auto start = Clock::now();
        std::optional<db::RefNum> from;
        std::uint64_t read = 0;
        for (;;) {
            const db::RecordBatch batch = table.ReadBatch(from, true, 1000);
            read += batch.refs.size();
            if (batch.reachedEnd || batch.refs.empty()) break;
            from = batch.refs.back();
        }
        figures.scanMs = MsSince(start);
        if (read != records) throw std::runtime_error("the scan read " + std::to_string(read) + " records");
    }

    // Once untimed, so that neither size pays for what Qt sets up on a first window (fonts,
    // style, the platform plugin).
    {
        monitor::TBrowseFrm warmUp(nullptr);
        warmUp.OpenTable(connection.session, QStringLiteral("Current"), QStringLiteral("times"));
        warmUp.resize(1280, 900);
        warmUp.show();
        warmUp.TableView->viewport()->grab();
    }

    const double before = HeapInUseMb();
    const auto start = Clock::now();
    auto* viewer = new monitor::TBrowseFrm(nullptr);
    viewer->OpenTable(connection.session, QStringLiteral("Current"), QStringLiteral("times"));
    viewer->resize(1280, 900);
    viewer->show();
    viewer->TableView->viewport()->grab();  // paints the visible rows now
    figures.firstRowsMs = MsSince(start);
    figures.memoryMb = HeapInUseMb() - before;
    for (const double where : {0.5, 1.0, 0.25, 0.75}) {
        viewer->RecordBar->Go(static_cast<std::int64_t>(static_cast<double>(records - 1) * where));
        viewer->TableView->viewport()->grab();
    }
    figures.memoryAfterJumpsMb = HeapInUseMb() - before;

    const auto filterStart = Clock::now();
    viewer->model()->SetFilterTexts({{7, QStringLiteral("late")}});
    viewer->TableView->viewport()->grab();
    figures.filterMs = MsSince(filterStart);
    figures.filtered = viewer->model()->recordCount();
    viewer->model()->SetFilterTexts({});

    const auto loadStart = Clock::now();
    if (!viewer->model()->LoadAll()) throw std::runtime_error("load all was cancelled");
    viewer->TableView->viewport()->grab();
    figures.loadAllMs = MsSince(loadStart);
    viewer->close();
    delete viewer;
    return figures;
}

// One line a parent reads back: each size is measured in a process of its own, so that the
// memory one viewer leaves to the allocator does not hide the next one's.
void PrintFigures(const Figures& f) {
    std::printf("figures %zu %f %f %f %f %llu %f %f\n", f.records, f.firstRowsMs, f.memoryMb, f.memoryAfterJumpsMb, f.filterMs,
                static_cast<unsigned long long>(f.filtered), f.scanMs, f.loadAllMs);
}

Figures MeasureInChild(const char* program, std::size_t records) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program), {QStringLiteral("--one"), QString::number(records)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) throw std::runtime_error("the measurement of " + std::to_string(records) + " records failed");
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("figures ")) continue;
        Figures f;
        unsigned long long filtered = 0;
        if (std::sscanf(line.constData(), "figures %zu %lf %lf %lf %lf %llu %lf %lf", &f.records, &f.firstRowsMs, &f.memoryMb,
                        &f.memoryAfterJumpsMb, &f.filterMs, &filtered, &f.scanMs, &f.loadAllMs) == 8) {
            f.filtered = filtered;
            return f;
        }
    }
    throw std::runtime_error("the measurement of " + std::to_string(records) + " records printed no figures");
}

void Print(const Figures& f) {
    std::printf("%9zu records: first rows %7.1f ms, viewer memory %6.2f MB (%6.2f MB after jumps to the middle and the end)\n",
                f.records, f.firstRowsMs, f.memoryMb, f.memoryAfterJumpsMb);
    std::printf("%9s          filter on the server (Note contains \"late\", %llu records): %.1f ms\n", "",
                static_cast<unsigned long long>(f.filtered), f.filterMs);
    std::printf("%9s          load all %.0f ms against a plain scan %.0f ms: ratio %.2f\n", "", f.loadAllMs, f.scanMs,
                f.loadAllMs / f.scanMs);
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
    using namespace vantrel::bench;
    std::size_t large = 1000000;
    std::size_t one = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--records") large = std::stoul(argv[i + 1]);
        if (std::string(argv[i]) == "--one") one = std::stoul(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        if (one != 0) {
            vantrel::testing::TestSandbox sandbox;
            PrintFigures(Measure(sandbox.root(), one));
            return 0;
        }
        const Figures small = MeasureInChild(argv[0], 10000);
        const Figures big = MeasureInChild(argv[0], large);
        Print(small);
        Print(big);
        std::printf("large/small: first rows %.2f, viewer memory %+.2f MB (goal: first rows within 200 ms and memory "
                    "within 5 MB of the small table's)\n",
                    big.firstRowsMs / small.firstRowsMs, big.memoryAfterJumpsMb - small.memoryAfterJumpsMb);
        std::printf("load all against a plain scan: %.2f (small), %.2f (large)\n", small.loadAllMs / small.scanMs,
                    big.loadAllMs / big.scanMs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "viewer bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
