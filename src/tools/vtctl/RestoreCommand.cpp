// vtctl restore: puts a backup ZIP's tables back into the data folder, as the cloud window's
// Restore does, with every line of the restore printed.
#include "CommandLine.h"
#include "ConsoleMonitor.h"

#include <QFileInfo>

namespace vantrel::vtctl {
namespace {

// Runs the whole restore inside one call on the maintenance object and turns its yes or no into
// the exit status. front() relies on the syntax below, which demands exactly one word.
int RunRestore(const Arguments& arguments) {
    // A relative name is resolved against the current folder here, so the path handed on no longer
    // depends on that folder.
    const QString zip = QFileInfo(Text(arguments.words().front())).absoluteFilePath();
    // The monitor owns the way to maintenance(), so it is a named local that outlives the call to
    // RestoreBackup.
    ConsoleMonitor console;
    return console.maintenance().RestoreBackup(zip) ? kExitOk : kExitFailure;
}

}  // namespace

// The command is built on the first call and the same object is returned each time, so its address
// stays valid until the program ends.
const Command& RestoreCommand() {
    static const Command command{
        "restore",
        "put the tables of a backup ZIP back into the data folder",
        "Usage: vtctl restore ZIP\n"
        "\n"
        "Checks the ZIP (every entry a table file, read to its end against its CRC), unpacks it\n"
        "into a temporary folder beside the data folder and verifies every table with the repair\n"
        "engine. Only when all of that passes are both services stopped, the data folder's\n"
        "tables zipped into a new \"VTBackup <date>.zip\" in the backup folder, the ZIP's tables\n"
        "put in place (all or none: a failure leaves the data folder as it was; tables of the\n"
        "data folder that the ZIP does not hold stay), and both services started again. Every\n"
        "step is logged and printed. Exit status 0 when the tables were restored; 1 when the ZIP\n"
        "or a table failed its check (the data folder is then untouched), the server would not\n"
        "stop, or the placement failed.\n",
        {{}, 1, 1, "takes exactly one ZIP"},
        RunRestore};
    return command;
}

}  // namespace vantrel::vtctl
