// vtctl sample: writes the sample database of the time-clock product into a folder, with the
// table engine, and prints the record count of each table. Plain C++ (see Command.h).
#include "Command.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Utf8Paths.h"
#include "storage/Format.h"
#include "tools/sample/SampleDatabase.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace vantrel::vtctl {
namespace {

// lastDay stays outside the options because it may be absent: RunSample must tell a missing
// --end-date from a given one before it puts a day into options.lastDay.
struct SampleArguments {
    std::string folder;
    sample::SampleOptions options;
    std::optional<int> lastDay;
};

// Never returns, and the callers count on that: they dereference their optional value right after
// the check that leads here. With --years x and a limit of 30 the text reads: sample: --years
// takes a whole number from 1 to 30, not "x".
[[noreturn]] void BadValue(const std::string& option, const std::string& expected, const std::string& text) {
    throw UsageError("sample: " + option + " takes " + expected + ", not \"" + text + "\"");
}

// The whole text as a decimal number, an optional sign first; nothing otherwise.
std::optional<long long> WholeNumberOf(std::string_view text) {
    // from_chars accepts a leading minus but no plus, so the plus is dropped first: "+12" reads as
    // 12.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three ways to fail: nothing left to read (an empty text or a lone plus), a number that is
    // malformed or too large for long long, and characters left after the number, as in "12x".
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The limits are inclusive and are compared as long long, before the value is narrowed. A number
// too large for int is therefore refused by the range check and does not wrap into the range.
int WholeNumber(const std::string& option, const std::string& text, int low, int high) {
    const auto value = WholeNumberOf(text);
    if (!value || *value < low || *value > high)
        BadValue(option, "a whole number from " + std::to_string(low) + " to " + std::to_string(high), text);
    return static_cast<int>(*value);
}

// Which sizes are allowed is decided by the storage format's own check. The list in the message is
// written out by hand and has to be kept in step with it, as has the one in the help text.
std::uint32_t BlockSize(const std::string& text) {
    const auto value = WholeNumberOf(text);
    if (!value || *value < 0 || !storage::IsValidBlockSize(static_cast<std::uint32_t>(*value)))
        BadValue("--block-size", "4096, 8192, 16384, 32768 or 65536", text);
    return static_cast<std::uint32_t>(*value);
}

// "YYYY-MM-DD", exactly so.
int DayNumber(const std::string& text) {
    // Digits are checked before the conversion because WholeNumberOf also takes a sign: without
    // this test "2024-+3-07" would pass as March.
    const auto digits = [&](std::size_t from, std::size_t count) {
        return text.substr(from, count).find_first_not_of("0123456789") == std::string::npos
                   ? WholeNumberOf(text.substr(from, count))
                   : std::nullopt;
    };
    // The length is tested first, so the positions 4 and 7 exist when they are read and the three
    // cuts below lie inside the text. "2024-03-07" gives 2024, 3 and 7; "2024-3-07" has nine
    // characters and is refused.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const auto year = shaped ? digits(0, 4) : std::nullopt;
    const auto month = shaped ? digits(5, 2) : std::nullopt;
    const auto day = shaped ? digits(8, 2) : std::nullopt;
    // EncodeDateTime can also answer with nothing, so a date it refuses ends in the same message
    // as a badly shaped one. Only the year has a lower limit here.
    const auto value = year && month && day && *year >= 1900
                           ? platform::EncodeDateTime({static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)})
                           : std::nullopt;
    if (!value) BadValue("--end-date", "a date from 1900 on as YYYY-MM-DD", text);
    return static_cast<int>(*value);
}

// Options that were not given leave the defaults of SampleOptions untouched. A bad value throws
// from here, and RunSample calls this first, so no table is written on a usage error.
SampleArguments SampleArgumentsOf(const Arguments& arguments) {
    SampleArguments parsed;
    parsed.folder = arguments.words().front();
    parsed.options.replace = arguments.Has("--replace");
    if (const auto value = arguments.Value("--employees"))
        parsed.options.employees = WholeNumber("--employees", *value, 1, sample::kMaxEmployees);
    if (const auto value = arguments.Value("--years")) parsed.options.years = WholeNumber("--years", *value, 1, sample::kMaxYears);
    if (const auto value = arguments.Value("--block-size")) parsed.options.blockSize = BlockSize(*value);
    if (const auto value = arguments.Value("--end-date")) parsed.lastDay = DayNumber(*value);
    return parsed;
}

// Gives the file names without their folder, joined by commas, for the refusal in RunSample:
// "times.ff2, log.ff2".
std::string ExistingTablesText(const std::vector<std::filesystem::path>& paths) {
    std::string names;
    for (const auto& path : paths) names += (names.empty() ? "" : ", ") + platform::Utf8FromPath(path.filename());
    return names;
}

// A name of up to 10 characters and a count of up to 8 digits make a line of 30 characters, well
// within the buffer. snprintf cuts longer text, so a wider column needs a look at the size of 64.
std::string SummaryLine(const sample::TableSummary& table) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-10s %8llu records\n", table.name.c_str(), static_cast<unsigned long long>(table.records));
    return line;
}

int RunSample(const Arguments& arguments) {
    SampleArguments parsed = SampleArgumentsOf(arguments);
    sample::SampleOptions& options = parsed.options;
    // The key comes from the installation and not from the command line, so it is set here and not
    // in SampleArgumentsOf.
    options.scrambleKey = InstallationScrambleKey();
    // Without --end-date the last day is yesterday: the time of day is taken off the present
    // moment and one day subtracted, so on day 45000 at noon the result is 44999.
    options.lastDay = parsed.lastDay.value_or(static_cast<int>(std::floor(platform::DateOf(platform::Now()))) - 1);
    const auto folder = platform::PathFromUtf8(parsed.folder);
    // The look for existing tables comes before the write, so a refusal leaves the folder as it
    // was. With --replace the names found are ignored and the write goes ahead.
    if (const auto existing = sample::ExistingSampleTables(folder); !existing.empty() && !options.replace) {
        WriteError("vtctl: sample: " + parsed.folder + " already holds " + ExistingTablesText(existing) +
                   "; use --replace to write over them\n");
        return kExitFailure;
    }
    // The report is put together only after the write has returned. When the write throws, nothing
    // on standard output claims that a database was written.
    const auto summary = sample::WriteSampleDatabase(folder, options);
    std::string text = "Sample database written to " + platform::Utf8FromPath(std::filesystem::absolute(folder)) + ":\n";
    for (const auto& table : summary) text += SummaryLine(table);
    WriteOut(text);
    return kExitOk;
}

}  // namespace

// The empty value name marks --replace as a plain switch, read with Has, while the other options
// carry a value. The limits named in the help text are typed in and must follow kMaxEmployees,
// kMaxYears and the default values when those change.
const Command& SampleCommand() {
    static const Command command{
        "sample", "write the sample database of the time-clock product",
        "Usage: vtctl sample FOLDER [--employees N] [--years Y] [--block-size B] [--end-date YYYY-MM-DD]\n"
        "                           [--replace]\n"
        "\n"
        "Writes the sample database into FOLDER (created when missing): the tables times, log,\n"
        "loc, id and employees, one \"<name>.ff2\" table file each. They hold Y years (default 3,\n"
        "at most 30) of workdays of N employees (default 25, at most 1000), ending yesterday or\n"
        "on the day given with --end-date, with the change log, three locations, the company\n"
        "record, and the employees' notes and pictures. B is the block size of the files: 4096\n"
        "(default), 8192, 16384, 32768 or 65536.\n"
        "\n"
        "The same arguments and end date give the same records, except the cloud passwords of\n"
        "the locations: they are random on every run and stored scrambled with the installation's\n"
        "key phrase, which is never printed. FOLDER must hold none of the five tables yet, unless\n"
        "--replace is given. Prints the number of records of each table.\n",
        {{{"--employees", "N"}, {"--years", "Y"}, {"--block-size", "B"}, {"--end-date", "YYYY-MM-DD"}, {"--replace", ""}},
         1,
         1,
         "takes exactly one FOLDER"},
        RunSample};
    return command;
}

}  // namespace vantrel::vtctl
