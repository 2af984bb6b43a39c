// vtctl sample: writes the sample database of the time-clock product into a folder, with the
// table engine, and prints the record count of each table.
#include "CommandLine.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "base/PathText.h"
#include "base/Settings.h"
#include "storage/Format.h"
#include "tools/sample/SampleDatabase.h"

#include <QDate>

#include <cmath>
#include <optional>

namespace vantrel::vtctl {
namespace {

struct SampleArguments {
    QString folder;
    sample::SampleOptions options;
    std::optional<int> lastDay;
};

[[noreturn]] void BadValue(const QString& option, const QString& expected, const QString& text) {
    throw UsageError(QStringLiteral("sample: %1 takes %2, not \"%3\"").arg(option, expected, text).toStdString());
}

int WholeNumber(const QString& option, const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        BadValue(option, QStringLiteral("a whole number from %1 to %2").arg(low).arg(high), text);
    return value;
}

std::uint32_t BlockSize(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || !storage::IsValidBlockSize(value)) BadValue("--block-size", "4096, 8192, 16384, 32768 or 65536", text);
    return value;
}

int DayNumber(const QString& text) {
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    const auto day = date.isValid() && date.year() >= 1900 ? platform::EncodeDateTime({date.year(), date.month(), date.day()})
                                                           : std::nullopt;
    if (!day) BadValue("--end-date", "a date from 1900 on as YYYY-MM-DD", text);
    return static_cast<int>(*day);
}

SampleArguments SampleArgumentsOf(const Arguments& arguments) {
    SampleArguments parsed;
    parsed.folder = Text(arguments.words().front());
    parsed.options.replace = arguments.Has("--replace");
    if (const auto value = arguments.Value("--employees"))
        parsed.options.employees = WholeNumber("--employees", Text(*value), 1, sample::kMaxEmployees);
    if (const auto value = arguments.Value("--years"))
        parsed.options.years = WholeNumber("--years", Text(*value), 1, sample::kMaxYears);
    if (const auto value = arguments.Value("--block-size")) parsed.options.blockSize = BlockSize(Text(*value));
    if (const auto value = arguments.Value("--end-date")) parsed.lastDay = DayNumber(Text(*value));
    return parsed;
}

QString ExistingTablesText(const std::vector<std::filesystem::path>& paths) {
    QStringList names;
    for (const auto& path : paths) names << FromPath(path.filename());
    return names.join(QStringLiteral(", "));
}

int RunSample(const Arguments& arguments) {
    SampleArguments parsed = SampleArgumentsOf(arguments);
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    sample::SampleOptions& options = parsed.options;
    options.scrambleKey = settings.ScrambleKey.toStdString();
    options.lastDay = parsed.lastDay.value_or(static_cast<int>(std::floor(platform::DateOf(platform::Now()))) - 1);
    const auto folder = ToPath(parsed.folder);
    if (const auto existing = sample::ExistingSampleTables(folder); !existing.empty() && !options.replace) {
        PrintError(QStringLiteral("vtctl: sample: %1 already holds %2; use --replace to write over them\n")
                       .arg(parsed.folder, ExistingTablesText(existing)));
        return kExitFailure;
    }
    const auto summary = sample::WriteSampleDatabase(folder, options);
    QString text = QStringLiteral("Sample database written to %1:\n").arg(FromPath(std::filesystem::absolute(folder)));
    for (const auto& table : summary)
        text += QStringLiteral("  %1 %2 records\n").arg(QString::fromStdString(table.name), -10).arg(table.records, 8);
    PrintOut(text);
    return kExitOk;
}

}  // namespace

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
