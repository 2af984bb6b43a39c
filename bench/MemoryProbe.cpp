/*
 * Measures the peak memory of a phase by starting this program again for that phase alone. The
 * parent passes the phase as command-line arguments; the child runs it, prints one line of
 * figures, and the parent reads that line from a pipe. The program has to call
 * RunMemoryChildIfAsked before it parses its own options, because ParseSettings refuses the child
 * flag.
 */
#include "MemoryProbe.h"
#include "ProgramFigures.h"

#include "EngineStore.h"

#include "storage/Cursor.h"
#include "storage/TableOps.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vantrel::bench {
namespace {

constexpr const char* kChildFlag = "--memory-child";

using namespace vantrel::storage;

std::uint64_t RunPhase(const MemoryPhase& phase) {
    TableOptions options;
    options.cacheLimitBytes = phase.cacheBytes;
    if (phase.name == "build") {
        // Clears the table left by an earlier build; a file that does not exist is no error here.
        std::filesystem::remove(phase.table);
        auto table = Table::Create(phase.table, TimesDictionary(phase.blockSize), phase.blockSize,
                                   kDefaultOutputVersion, options);
        table->BeginTransaction();
        RecordBuffer buffer(table->dictionary());
        for (std::size_t i = 0; i < phase.records; ++i) {
            // Records are made one at a time, so no list of them adds to the measured peak.
            FillTimesRecord(buffer, MakeTimeRecord(i, phase.records));
            table->Insert(buffer);
        }
        table->Commit();
        return table->recordCount();
    }
    if (phase.name == "pack") {
        PackOptions pack;
        pack.cacheLimitBytes = phase.cacheBytes;
        PackTable(phase.table, pack);
        return Table::Open(phase.table, options)->recordCount();
    }
    // The build and pack phases have returned by now; what follows just reads.
    options.readOnly = true;
    auto table = Table::Open(phase.table, options);
    if (phase.name == "open") return table->recordCount();
    if (phase.name != "scan") throw std::invalid_argument("unknown memory phase " + phase.name);
    Cursor cursor(*table, "Date");
    ScanDigest digest;
    for (bool found = cursor.First(); found; found = cursor.Next()) AddToDigest(digest, cursor.Record());
    if (!digest.ordered) throw std::runtime_error("the scan left index order");
    return digest.count;
}

// Reads everything the child writes to its standard output.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    // read returns 0 once every write end of the pipe is closed, and -1 on an error; both end the
    // loop.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

std::uint64_t PeakResidentKb() { return PeakResidentKbOf("self"); }

MemoryResult RunMemoryPhase(const MemoryPhase& phase) {
    // The order is a contract with RunMemoryChildIfAsked, which reads the name from argv[2] up to
    // the cache size in argv[6] and insists on seven entries.
    std::vector<std::string> arguments = {"vantrel_table_bench", kChildFlag, phase.name, phase.table.string(),
                                          std::to_string(phase.records), std::to_string(phase.blockSize),
                                          std::to_string(phase.cacheBytes)};
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until execv.
    // execv also needs the null at the end.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    // execv returns only on failure. _exit then leaves without flushing output buffers copied from
    // the parent, and 127 tells the parent that the phase failed.
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed first, or the read would wait forever. Reading comes before
    // waitpid so that the child cannot block on a full pipe.
    const std::string output = child > 0 ? ReadAll(pipeFds[0]) : std::string();
    ::close(pipeFds[0]);
    int status = 0;
    // A child ended by a signal fails WIFEXITED, so its partial output is not used.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    MemoryResult result;
    std::istringstream fields(output);
    // Same order as the child's printf; a missing or unreadable figure leaves ok false.
    result.ok = static_cast<bool>(fields >> result.peakKb >> result.seconds >> result.records);
    return result;
}

std::optional<int> RunMemoryChildIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kChildFlag) != 0) return std::nullopt;
    if (argc != 7) return 2;
    try {
        MemoryPhase phase{argv[2], argv[3], std::stoull(argv[4]), static_cast<std::uint32_t>(std::stoul(argv[5])),
                          std::stoull(argv[6])};
        // The time covers the phase alone, without the start of the process.
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t records = RunPhase(phase);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The peak is read after the phase has ended, so it includes the phase's highest point.
        std::printf("%llu %.3f %llu\n", static_cast<unsigned long long>(PeakResidentKb()), took.count(),
                    static_cast<unsigned long long>(records));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "memory phase %s: %s\n", argv[2], error.what());
        return 1;
    }
}

}  // namespace vantrel::bench
