// Benchmark of the table engine against SQLite on the same records in one run: bulk insert,
// scans, copy, range delete, pack, BLOBs, and the engine's peak memory on a large table. Prints
// one row per operation with both times and the ratio engine/SQLite (lower is better), and
// checks that both stores read back exactly what was written.
#include "BenchSettings.h"
#include "EngineStore.h"
#include "MemoryProbe.h"
#include "Report.h"
#include "SqliteStore.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vantrel::bench {
namespace {

// Sizes printed as MB are counted in units of 1,048,576 bytes.
constexpr double kMiB = 1024.0 * 1024.0;

// A ratio below 1 means the engine's files are smaller: 30 MB against 40 MB prints 0.75.
void PrintSizes(const char* what, std::uint64_t engineBytes, std::uint64_t sqliteBytes) {
    std::printf("  %-32s engine %9.1f MB   SQLite %9.1f MB   ratio %5.2f\n", what, static_cast<double>(engineBytes) / kMiB,
                static_cast<double>(sqliteBytes) / kMiB, static_cast<double>(engineBytes) / static_cast<double>(sqliteBytes));
}

// Sizes of the times files at one moment. Later operations change the files, so RunOnce takes a
// snapshot between rows and prints them at the end.
struct FileSizes {
    std::uint64_t engine = 0;
    std::uint64_t sqlite = 0;
};

// One run of every operation on fresh stores in `folder`. Returns the bytes per record of a
// table the engine filled in one go (its copy), for sizing the large table.
double RunOnce(const BenchSettings& settings, const std::vector<TimeRecord>& records, const BlobSet& blobs,
               const std::filesystem::path& folder, Report& report, bool printSizes) {
    const std::uint64_t total = records.size();
    // The third year is scanned and the first is deleted. The expected results below come from the
    // records in memory, not from either store, so an error shared by both stores still shows.
    const DayRange scanYear = YearOfSpan(2);
    const DayRange deleteYear = YearOfSpan(0);
    const ScanDigest all = ExpectedDigest(records, nullptr);
    const ScanDigest inScanYear = ExpectedDigest(records, &scanYear);
    const std::uint64_t inDeleteYear = CountWithin(records, deleteYear);
    const std::uint64_t kept = total - inDeleteYear;
    // Both stores get the same block or page size and the same cache limit. The shift turns MB
    // into bytes: 20 becomes 20971520.
    EngineStore engine({folder / "engine", settings.blockSize, settings.cacheMb << 20});
    SqliteStore sqlite({folder / "sqlite", settings.blockSize, settings.cacheMb << 20});
    auto sizes = [&] { return FileSizes{engine.TimesFileBytes(), sqlite.TimesFileBytes()}; };

    // Each row passes one lambda written against Store, so both stores go through the same calls,
    // and its result says whether the check held. The rows build on each other and their order
    // matters: the scans and the copy need the full table, and the pack needs the gaps left by the
    // delete.
    report.Row("bulk insert, 1 transaction", total, [&](Store& s) { s.InsertTimes(records); return s.TimesCount() == total; },
               engine, sqlite);
    const FileSizes inserted = sizes();
    report.Row("full scan, index Date, all fields", total, [&](Store& s) { return s.ScanTimes(std::nullopt).Matches(all); },
               engine, sqlite);
    report.Row("range scan, 1 year of 5", inScanYear.count,
               [&](Store& s) { return s.ScanTimes(scanYear).Matches(inScanYear); }, engine, sqlite);
    // Must come before the delete, since it expects all records and the return value divides the
    // size of the engine's copy by that total.
    report.Row("copy into a new table", total, [&](Store& s) { return s.CopyTimes() == total; }, engine, sqlite);
    // Checks both the reported number of deleted rows and the number left, so a wrong return value
    // and a wrong table are both caught.
    report.Row("delete range, 1 year of 5", inDeleteYear,
               [&](Store& s) { return s.DeleteTimes(deleteYear) == inDeleteYear && s.TimesCount() == kept; }, engine, sqlite);
    const FileSizes deleted = sizes();
    report.Row("pack / VACUUM", kept, [&](Store& s) { s.PackTimes(); return s.TimesCount() == kept; }, engine, sqlite);
    const FileSizes packed = sizes();
    // Only the count is compared, because the digest made at the start still includes the deleted
    // year.
    report.Row("full scan after pack", kept, [&](Store& s) { return s.ScanTimes(std::nullopt).count == kept; }, engine, sqlite);
    if (blobs.size() > 0) {
        const BlobDigest expected = ExpectedDigest(blobs);
        // The insert has no check of its own; the read in the next row compares the contents.
        report.Row("BLOB insert, 1 transaction", blobs.size(), [&](Store& s) { s.InsertPictures(blobs); return true; },
                   engine, sqlite);
        report.Row("BLOB full read, index Id", blobs.size(), [&](Store& s) { return s.ReadPictures() == expected; },
                   engine, sqlite);
    }
    if (printSizes) {
        std::printf("\nfile sizes (\"times\": %llu records; SQLite keeps the table and both indexes in one file)\n",
                    static_cast<unsigned long long>(total));
        PrintSizes("times after insert", inserted.engine, inserted.sqlite);
        PrintSizes("times after range delete", deleted.engine, deleted.sqlite);
        PrintSizes("times after pack / VACUUM", packed.engine, packed.sqlite);
        if (blobs.size() > 0) {
            std::printf("  (BLOB contents: %.1f MB in %zu records)\n", static_cast<double>(blobs.totalBytes()) / kMiB,
                        blobs.size());
            PrintSizes("pictures", engine.PicturesFileBytes(), sqlite.PicturesFileBytes());
        }
    }
    return static_cast<double>(FileBytes(folder / "engine" / "Times Copy.ff2")) / static_cast<double>(total);
}

// Any name other than the first three is labelled as the pack, so a new phase in RunMemoryPhases
// needs its own line here.
const char* MemoryPhaseLabel(const std::string& name) {
    if (name == "build") return "build: insert all, 1 transaction";
    if (name == "open") return "open only (baseline)";
    if (name == "scan") return "full scan, index Date, all fields";
    return "pack";
}

// Turns the wanted table size into a record count using the bytes per record measured by RunOnce.
// For 100 MB at 50 bytes a record that is 104857600 / 50 = 2097152 records. A failed phase makes
// the result false but does not stop the later ones.
bool RunMemoryPhases(const BenchSettings& settings, const std::filesystem::path& folder, double bytesPerRecord) {
    const auto records = static_cast<std::size_t>(static_cast<double>(settings.memoryTableMb) * kMiB / bytesPerRecord);
    std::filesystem::create_directories(folder);
    const auto table = folder / "Large.ff2";
    std::printf("\npeak memory of the engine (VmHWM of a fresh process per phase; cache limit %zu MB)\n", settings.cacheMb);
    std::printf("%-40s %10s %10s %12s %12s\n", "phase", "records", "seconds", "peak MB", "table MB");
    bool ok = true;
    // The build comes first because the other phases are given the same table path. The open phase
    // shows what a process needs before it does any work, for comparison with the scan and the
    // pack.
    for (const std::string name : {"build", "open", "scan", "pack"}) {
        const MemoryResult result = RunMemoryPhase({name, table, records, settings.blockSize, settings.cacheMb << 20});
        if (!result.ok) {
            std::printf("%-40s FAILED\n", MemoryPhaseLabel(name));
            ok = false;
            continue;
        }
        std::printf("%-40s %10llu %10.2f %12.1f %12.1f\n", MemoryPhaseLabel(name),
                    static_cast<unsigned long long>(result.records), result.seconds,
                    static_cast<double>(result.peakKb) / 1024.0, static_cast<double>(FileBytes(table)) / kMiB);
        // Shows each row as its phase ends, even when the output goes to a pipe or file and is
        // buffered.
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return ok;
}

std::filesystem::path MakeWorkFolder(const BenchSettings& settings) {
    if (!settings.folder.empty()) {
        std::filesystem::create_directories(settings.folder);
        return settings.folder;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // buffer, and the pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

int Run(const BenchSettings& settings) {
    const auto folder = MakeWorkFolder(settings);
    std::printf("Table engine vs SQLite: %zu records (%s order), block/page %u bytes, cache %zu MB, folder %s\n",
                settings.records, settings.order == InsertOrder::Time ? "time" : "random", settings.blockSize,
                settings.cacheMb, folder.c_str());
    std::printf("Each operation: engine first, then SQLite, on fresh files per run; the OS file cache stays warm.\n");
    // This store exists only to report its settings. It is destroyed at the end of the statement,
    // which closes its files before the folder is removed.
    std::printf("%s\n", SqliteStore({folder / "settings", settings.blockSize, settings.cacheMb << 20}).Describe().c_str());
    std::filesystem::remove_all(folder / "settings");

    // Made once and shared by the runs, so their times differ only by the work of the stores and
    // the machine.
    const auto records = MakeTimeRecords(settings.records, settings.order);
    const BlobSet blobs(settings.blobRecords, settings.blobMinBytes, settings.blobMaxBytes);
    Report report;
    double bytesPerRecord = 0;
    for (int run = 1; run <= settings.runs; ++run) {
        report.StartRun(run, settings.runs);
        const auto runFolder = folder / ("run-" + std::to_string(run));
        // File sizes are printed by the last run only, and the bytes per record kept for the
        // memory phases are also from that run.
        bytesPerRecord = RunOnce(settings, records, blobs, runFolder, report, run == settings.runs);
        if (!settings.keepFiles) std::filesystem::remove_all(runFolder);
    }
    report.PrintSummary();
    bool ok = !report.failed();
    // The call stands to the left of the && so that the memory phases run even when an earlier
    // check has failed.
    if (settings.memoryTableMb > 0) ok = RunMemoryPhases(settings, folder / "memory", bytesPerRecord) && ok;
    if (!settings.keepFiles) std::filesystem::remove_all(folder);
    if (!ok) std::printf("\nSOME CHECKS FAILED\n");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace vantrel::bench

// Exits with 0 on success, 1 when a check or the benchmark itself fails, and 2 when the settings
// cannot be parsed.
int main(int argc, char** argv) {
    using namespace vantrel::bench;
    // Comes before the other argument handling: when it returns a code, the process was started
    // for a memory phase and ends here.
    if (const auto code = RunMemoryChildIfAsked(argc, argv)) return *code;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s", SettingsUsage());
        return 0;
    }
    BenchSettings settings;
    try {
        settings = ParseSettings(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n%s", error.what(), SettingsUsage());
        return 2;
    }
    try {
        return Run(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
}
