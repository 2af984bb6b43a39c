// The repair engine's verification against SQLite's integrity checks on the same records, and
// against reading the table file from start to end (the limit). A "times" table of N punches is
// written once by the table engine and once into SQLite; each check then runs warm (the files
// in the page cache) and, where the system lets a process drop a file's cached pages, cold.
// Verification runs in a child process so that its peak memory is its own.
//
// With --random the punches go in in random order, as a table grows that is not written in
// time order: index pages then point all over the file.
//
// vantrel_repair_bench [--records N] [--random] [--folder DIR] [--keep]
#include "EngineStore.h"
#include "SqliteSupport.h"
#include "TimesData.h"
#include "repair/ffrepair.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::uint64_t PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

// Asks the system to forget the file's cached pages; false when it would not.
bool DropCache(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// In time order through the bulk load, as a pack writes a table; in random order one by one.
void BuildEngineTable(const std::filesystem::path& path, const std::vector<bench::TimeRecord>& records, bench::InsertOrder order) {
    auto table = storage::Table::Create(path, bench::TimesDictionary(4096), 4096);
    table->BeginTransaction();
    const bool bulk = order == bench::InsertOrder::Time;
    if (bulk) table->BeginBulkLoad();
    storage::RecordBuffer buffer(table->dictionary());
    for (const bench::TimeRecord& record : records) {
        bench::FillTimesRecord(buffer, record);
        if (bulk) table->Insert(buffer, {}, storage::UniqueKeys::Trusted);
        else table->Insert(buffer);
    }
    if (bulk) table->FinishBulkLoad();
    table->Commit();
}

void BuildSqliteTable(const std::filesystem::path& path, const std::vector<bench::TimeRecord>& records) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("SQLite cannot open " + path.string());
    bench::Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    bench::Exec(db, bench::TimesTableSql("main"));
    bench::Exec(db, "BEGIN");
    {
        bench::Statement insert(db, bench::kInsertTimesSql);
        for (const bench::TimeRecord& record : records) {
            bench::BindTimeRecord(insert, record);
            insert.Step();
            insert.Reset();
        }
    }
    bench::Exec(db, bench::TimesIndexesSql("main"));  // after the rows: the faster way to build them
    bench::Exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Timing {
    double seconds = 0;
    std::uint64_t peakKb = 0;
    std::string result;
};

// The verification in a child process: its time, its peak memory and its verdict.
Timing VerifyInChild(const std::filesystem::path& path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const auto start = Clock::now();
        repair::TffRepairEngine engine;
        engine.Open(path);
        engine.Verify();
        char text[256];
        std::snprintf(text, sizeof text, "%.6f %llu %zu", SecondsSince(start), static_cast<unsigned long long>(PeakResidentKb()),
                      engine.ErrorCount());
        if (::write(pipeEnds[1], text, std::strlen(text)) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char text[256] = {};
    const auto count = ::read(pipeEnds[0], text, sizeof text - 1);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (count <= 0) throw std::runtime_error("the verification child failed");
    Timing timing;
    unsigned long long peak = 0;
    std::size_t errors = 0;
    std::sscanf(text, "%lf %llu %zu", &timing.seconds, &peak, &errors);
    timing.peakKb = peak;
    timing.result = std::to_string(errors) + " errors";
    return timing;
}

Timing SqliteCheck(const std::filesystem::path& path, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    bench::Exec(db, "PRAGMA cache_size=-20480");  // the same 20 MB as the repair engine's block cache
    const auto start = Clock::now();
    Timing timing;
    {
        bench::Statement check(db, std::string("PRAGMA ") + pragma);
        while (check.Step()) timing.result = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    }
    timing.seconds = SecondsSince(start);
    sqlite3_close(db);
    return timing;
}

Timing SequentialRead(const std::filesystem::path& path) {
    const auto start = Clock::now();
    std::vector<char> buffer(1 << 20);
    std::ifstream in(path, std::ios::binary);
    std::uint64_t total = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        total += static_cast<std::uint64_t>(in.gcount());
    Timing timing;
    timing.seconds = SecondsSince(start);
    timing.result = std::to_string(total) + " bytes";
    return timing;
}

void Row(const char* name, const Timing& t, std::uint64_t records, std::uint64_t bytes, double reference) {
    std::printf("%-34s %9.3f s %12.0f rec/s %9.1f MB/s  x%6.2f  %s%s\n", name, t.seconds, static_cast<double>(records) / t.seconds,
                static_cast<double>(bytes) / t.seconds / 1e6, reference / t.seconds, t.result.c_str(),
                t.peakKb ? (" peak " + std::to_string(t.peakKb / 1024) + " MB").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t records = 2'000'000;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantrel-repair-bench";
    bool keep = false;
    auto order = bench::InsertOrder::Time;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--records" && i + 1 < argc) records = std::stoull(argv[++i]);
        else if (argument == "--folder" && i + 1 < argc) folder = argv[++i];
        else if (argument == "--keep") keep = true;
        else if (argument == "--random") order = bench::InsertOrder::Random;
        else {
            std::fprintf(stderr, "usage: vantrel_repair_bench [--records N] [--random] [--folder DIR] [--keep]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(folder);
    const auto table = folder / "times.ff2";
    const auto database = folder / "times.sqlite";
    if (!keep || !std::filesystem::exists(table)) {
        std::filesystem::remove(table);
        std::filesystem::remove(database);
        std::printf("writing %zu punches in %s order with the table engine and with SQLite...\n", records,
                    order == bench::InsertOrder::Time ? "time" : "random");
        const std::vector<bench::TimeRecord> punches = bench::MakeTimeRecords(records, order);
        BuildEngineTable(table, punches, order);
        BuildSqliteTable(database, punches);
    }
    const std::uint64_t tableBytes = std::filesystem::file_size(table);
    const std::uint64_t databaseBytes = std::filesystem::file_size(database);
    std::printf("%zu records; table file %.1f MB, SQLite file %.1f MB; sqlite %s\n", records, static_cast<double>(tableBytes) / 1e6, static_cast<double>(databaseBytes) / 1e6,
                sqlite3_libversion());
    std::printf("(x: the verification's time divided by the row's, per record for SQLite: above 1 the row is faster)\n");

    SequentialRead(table);  // warm the cache
    const Timing verifyWarm = VerifyInChild(table);
    Row("verify (warm)", verifyWarm, records, tableBytes, verifyWarm.seconds);
    Row("sequential read of the table (warm)", SequentialRead(table), records, tableBytes, verifyWarm.seconds);
    SequentialRead(database);
    Row("SQLite integrity_check (warm)", SqliteCheck(database, "integrity_check"), records, databaseBytes, verifyWarm.seconds);
    Row("SQLite quick_check (warm)", SqliteCheck(database, "quick_check"), records, databaseBytes, verifyWarm.seconds);

    if (DropCache(table) && DropCache(database)) {
        const Timing verifyCold = VerifyInChild(table);
        Row("verify (cold)", verifyCold, records, tableBytes, verifyCold.seconds);
        DropCache(table);
        Row("sequential read of the table (cold)", SequentialRead(table), records, tableBytes, verifyCold.seconds);
        DropCache(database);
        Row("SQLite integrity_check (cold)", SqliteCheck(database, "integrity_check"), records, databaseBytes, verifyCold.seconds);
        DropCache(database);
        Row("SQLite quick_check (cold)", SqliteCheck(database, "quick_check"), records, databaseBytes, verifyCold.seconds);
    } else {
        std::printf("cold runs skipped: the system does not let this process drop cached pages\n");
    }
    if (!keep) std::filesystem::remove_all(folder);
    return 0;
}
