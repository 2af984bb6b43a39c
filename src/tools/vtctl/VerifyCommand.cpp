// vtctl verify and vtctl repair: verify or repair table files with the repair engine, writing
// the same lines as the repair window's log. The exit status tells the worst verdict. Plain C++
// (see Command.h).
#include "Command.h"

#include "platform/Utf8Paths.h"
#include "repair/RepairLog.h"

#include <algorithm>
#include <filesystem>

namespace vantrel::vtctl {
namespace {

// The command could not run at all: bad arguments, a repair without a backup, or tables that
// another program holds open.
constexpr int kExitNotRun = 4;
// ProcessAll returns the engine's verdict unchanged as the exit status, while Run returns
// kExitNotRun itself. The two must be equal for status 4 to mean the same on both paths.
static_assert(repair::kNotProcessed == kExitNotRun);

// The two lists differ in length, so they must not be walked in step: naming one file and a folder
// with three tables gives two masks but four files.
struct TableArguments {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> masks;  // the PATHs as backup masks: a folder's "*.ff2", or the file itself
    bool noBackup = false;
};

std::string FolderMask(std::string folder) {
    const auto separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (!folder.empty() && folder.back() != separator) folder += separator;
    return folder + "*.ff2";
}

// Table files named directly, and every "*.ff2" of the folders named.
TableArguments TableArgumentsOf(const Arguments& arguments) {
    TableArguments parsed;
    parsed.noBackup = arguments.Has("--no-backup");
    for (const std::string& word : arguments.words()) {
        const auto path = platform::PathFromUtf8(word);
        // A path that does not exist is no directory and no exception here, so it is passed on as
        // a file and the repair engine reports it.
        parsed.masks.push_back(std::filesystem::is_directory(path) ? FolderMask(word) : word);
        if (std::filesystem::is_directory(path)) {
            const auto inFolder = repair::TableFilesIn(path);
            parsed.files.insert(parsed.files.end(), inFolder.begin(), inFolder.end());
        } else {
            parsed.files.push_back(path);
        }
    }
    return parsed;
}

// Taking the greatest value works because the statuses rise with severity: verdicts 0, 2 and 1
// give 2. A bad table does not stop the loop, and an empty list gives 0.
int ProcessAll(const std::vector<std::filesystem::path>& files, repair::RunKind kind) {
    repair::RepairLog log([](const std::string& line) { WriteOut(line + '\n'); });
    int worst = 0;
    for (const auto& file : files) worst = std::max(worst, log.ProcessFile(file, kind));
    log.Finish();
    // Explained once after all files, not per table. The test relies on kNotProcessed being the
    // highest verdict; a higher one would hide it.
    if (worst == repair::kNotProcessed) WriteError("vtctl: " + TablesInUseExplanation() + "\n");
    return worst;
}

// The backup of all masks comes before the first repair, because a repair changes the files in
// place. Verify skips this step whatever the options are.
int Run(const Arguments& arguments, repair::RunKind kind) {
    const TableArguments parsed = TableArgumentsOf(arguments);
    if (kind == repair::RunKind::Repair && !parsed.noBackup) {
        // The loop starts only when the whole list has been returned. If a later mask throws, no
        // "Backup written" line appears for the earlier ones, only the error, and the status is 4.
        try {
            for (const std::string& line : BackUpTablesBeforeRepair(parsed.masks)) WriteOut(line + '\n');
        } catch (const std::exception& error) {
            WriteError(std::string("vtctl: repair: no backup, so nothing was repaired: ") + error.what() + "\n");
            return kExitNotRun;
        }
    }
    return ProcessAll(parsed.files, kind);
}

// Command's run takes only the arguments, so these two bind the kind of run.
int RunVerify(const Arguments& arguments) { return Run(arguments, repair::RunKind::Verify); }
int RunRepair(const Arguments& arguments) { return Run(arguments, repair::RunKind::Repair); }

// The largest std::size_t stands for no upper limit on the number of PATHs.
Syntax TablesSyntax(std::vector<OptionSpec> options) {
    return {std::move(options), 1, static_cast<std::size_t>(-1), "needs at least one PATH"};
}

// A macro and not a constant, because only string literals are joined at compile time with the
// help text before them.
#define VTCTL_EXIT_STATUS_HELP                                                                    \
    "Exit status: 0 no errors; 1 errors repaired or repairable in place; 2 the table needs a pack\n" \
    "or was packed (or has errors that nothing repairs in place); 3 a table cannot be saved, could\n" \
    "not be opened, or its run did not complete; 4 the command did not run (bad arguments, the\n"    \
    "backup before a repair failed, or a table is held open by the database server or another\n"    \
    "program). With several tables, the worst status counts.\n"

}  // namespace

// kExitNotRun is given as the usage status because 2 is already a verdict here (the table needs a
// pack). Without it, a forgotten PATH would look like a damaged table.
const Command& VerifyCommand() {
    static const Command command{
        "verify", "check table files block by block and report damage",
        "Usage: vtctl verify PATH...\n"
        "\n"
        "Verifies each table file named, and every \"*.ff2\" file of each folder named, with the\n"
        "repair engine, changing nothing (a table whose last change was cut off by a crash is\n"
        "first rolled back, as every open for writing does). Prints for each file \"Working on\" and\n"
        "its path, the stages, one line per error found, the verdict and a line of \"=\", and\n"
        "\"FINISHED PROCESSING ALL FILES\" at the end. The database server must not be using the\n"
        "files.\n"
        "\n" VTCTL_EXIT_STATUS_HELP,
        TablesSyntax({}),
        RunVerify,
        kExitNotRun};
    return command;
}

// --no-backup is declared only here, although TableArgumentsOf asks for it in both commands; for
// verify it is not part of the syntax.
const Command& RepairCommand() {
    static const Command command{
        "repair", "repair table files in place and pack those that need it",
        "Usage: vtctl repair [--no-backup] PATH...\n"
        "\n"
        "Repairs each table file named, and every \"*.ff2\" file of each folder named: errors that\n"
        "can be repaired in place are, the data block chain is rebuilt, and a table with errors\n"
        "that need it is packed into a new file. Prints the same lines as verify, plus one line per\n"
        "repair made. A read-only file is only verified. The database server must not be using the\n"
        "files. First each PATH's tables are zipped into BackupFolder (unless --no-backup): the\n"
        "data folder into \"VTBackup <date>.zip\" as the repair window does, anything else into\n"
        "\"VTRepair <date>.zip\", which the retention of full backups does not count. When that\n"
        "fails, nothing is repaired. Links, FIFOs, devices and folders named \"*.ff2\" are refused.\n"
        "\n" VTCTL_EXIT_STATUS_HELP,
        TablesSyntax({{"--no-backup", ""}}),
        RunRepair,
        kExitNotRun};
    return command;
}

}  // namespace vantrel::vtctl
