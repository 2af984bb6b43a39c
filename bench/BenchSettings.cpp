/*
 * Builds the benchmark's settings by laying texts from two sources over the struct's defaults. One
 * table maps an option name to a setter that checks the text and stores it, and both the
 * environment and the command line go through it, so a value meets the same limits from either
 * side. The environment is applied first, so a command-line option overwrites it. A refused value
 * throws std::invalid_argument and no settings are returned.
 */
#include "BenchSettings.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

namespace vantrel::bench {
namespace {

// stoull stops at the first character it cannot use, so the length it reports is compared with the
// whole text: "12x" gives 2 against 3 and is refused. Text without digits or too large for 64 bits
// makes stoull throw; the length then becomes 0, which fails the same comparison.
std::uint64_t ParseCount(const std::string& name, const std::string& text, std::uint64_t min, std::uint64_t max) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Empty text needs its own test, since 0 characters used equals its size.
    if (used != text.size() || text.empty() || value < min || value > max)
        throw std::invalid_argument(name + " must be a whole number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ", not \"" + text + "\"");
    return value;
}

using Setter = std::function<void(BenchSettings&, const std::string&)>;

// Option name (also the environment variable VANTREL_BENCH_<NAME in upper case, '-' as '_'>).
const std::map<std::string, Setter>& Setters() {
    static const std::map<std::string, Setter> setters = {
        {"records", [](BenchSettings& s, const std::string& v) { s.records = ParseCount("records", v, 1000, 100'000'000); }},
        {"runs", [](BenchSettings& s, const std::string& v) { s.runs = static_cast<int>(ParseCount("runs", v, 1, 99)); }},
        {"blob-records", [](BenchSettings& s, const std::string& v) { s.blobRecords = ParseCount("blob-records", v, 0, 10'000'000); }},
        {"memory-mb", [](BenchSettings& s, const std::string& v) { s.memoryTableMb = ParseCount("memory-mb", v, 0, 1'000'000); }},
        {"block-size", [](BenchSettings& s, const std::string& v) {
             // The range test has already refused 0, which the bit test would let through. 4096 &
             // 4095 is 0 and passes; 6144 & 6143 is 4096 and is refused.
             const auto size = ParseCount("block-size", v, 4096, 65536);
             if ((size & (size - 1)) != 0) throw std::invalid_argument("block-size must be a power of two");
             s.blockSize = static_cast<std::uint32_t>(size);
         }},
        {"cache-mb", [](BenchSettings& s, const std::string& v) { s.cacheMb = ParseCount("cache-mb", v, 1, 65536); }},
        {"order", [](BenchSettings& s, const std::string& v) {
             if (v != "time" && v != "random") throw std::invalid_argument("order must be time or random");
             s.order = v == "time" ? InsertOrder::Time : InsertOrder::Random;
         }},
        {"dir", [](BenchSettings& s, const std::string& v) { s.folder = v; }},
        {"keep", [](BenchSettings& s, const std::string& v) { s.keepFiles = v != "0"; }},
    };
    return setters;
}

std::string EnvironmentName(std::string option) {
    // toupper is undefined for negative values other than EOF, hence the unsigned char.
    // "blob-records" gives VANTREL_BENCH_BLOB_RECORDS.
    for (auto& c : option) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "VANTREL_BENCH_" + option;
}

}  // namespace

BenchSettings ParseSettings(int argc, char** argv) {
    BenchSettings settings;
    // A variable that is set but empty counts as unset and leaves the default.
    for (const auto& [name, set] : Setters())
        if (const char* value = std::getenv(EnvironmentName(name).c_str()); value != nullptr && *value != '\0')
            set(settings, value);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0) throw std::invalid_argument("unexpected argument \"" + argument + "\"");
        argument.erase(0, 2);
        // The value of a bare --keep, which takes no following argument; turning it off here needs
        // --keep=0.
        std::string value = "1";
        // Cuts at the first '=', so --dir=a=b keeps a=b as the folder.
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.erase(equals);
        } else if (argument != "keep") {
            if (i + 1 >= argc) throw std::invalid_argument("--" + argument + " needs a value");
            // The next argument is taken whatever it looks like: "--runs --keep" hands "--keep" to
            // the runs setter, which refuses it.
            value = argv[++i];
        }
        const auto setter = Setters().find(argument);
        if (setter == Setters().end()) throw std::invalid_argument("unknown option --" + argument);
        setter->second(settings, value);
    }
    return settings;
}

// The defaults are repeated here as plain text and have to be changed together with BenchSettings.
const char* SettingsUsage() {
    return "usage: vantrel_table_bench [--records N] [--runs N] [--blob-records N] [--memory-mb N]\n"
           "                           [--block-size N] [--cache-mb N] [--order time|random] [--dir PATH] [--keep]\n"
           "Each option may also come from VANTREL_BENCH_<OPTION> (e.g. VANTREL_BENCH_RECORDS=100000).\n"
           "  --records      records of the \"times\" table (default 1000000)\n"
           "  --runs         runs of every operation on fresh files; medians are reported (default 3)\n"
           "  --blob-records records with a 2-50 KB picture (default 20000; 0 skips)\n"
           "  --memory-mb    size of the large table of the peak-memory phases (default 200; 0 skips)\n"
           "  --block-size   engine block size = SQLite page size (default 4096)\n"
           "  --cache-mb     engine cache limit = SQLite cache size (default 20)\n"
           "  --order        insert the punches in time order (default) or shuffled\n"
           "  --dir          work folder (default: a new temporary folder, removed at the end)\n"
           "  --keep         keep the files\n";
}

}  // namespace vantrel::bench
