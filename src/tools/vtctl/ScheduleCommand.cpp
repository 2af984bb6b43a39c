// vtctl schedule [--set TIME]: the time of the next nightly backup that the monitor service and
// the server monitor share (NextBackup in the machine store), printed or moved.
#include "CommandLine.h"

#include "base/EventLog.h"
#include "base/Settings.h"

namespace vantrel::vtctl {
namespace {

// Both forms end in the same print of settings.NextBackup, so with --set the output shows the time
// as it was understood, in the standard format, and not as it was typed.
int RunSchedule(const Arguments& arguments) {
    const auto set = arguments.Value("--set");
    SharedSettings& settings = TheSettings();
    // Needed in both forms, since the output below uses the record's FileDateFormat.
    LoadSettings(settings);
    if (set) {
        settings.NextBackup = ParseScheduleTime(Text(*set));
        // A failed save leaves by exception, before the log line and the print, so neither reports
        // a change that was not stored.
        if (!SaveNextBackup(settings)) throw std::runtime_error("Unable to store NextBackup in the machine store.");
        // Set before LogMessage, so that the entry carries vtctl as its source.
        settings.LogSource = QStringLiteral("vtctl");
        LogMessage(QStringLiteral("Next backup time set to ") + FileDateText(settings.NextBackup, settings.FileDateFormat));
    } else {
        // Only without --set: loading can draw and store a new time, which a given time makes
        // needless.
        LoadNextBackup(settings);
    }
    PrintOut(FileDateText(settings.NextBackup, settings.FileDateFormat) + QLatin1Char('\n'));
    return kExitOk;
}

}  // namespace

// No free words are allowed, so a time given without --set is refused instead of being taken for a
// new schedule.
const Command& ScheduleCommand() {
    static const Command command{
        "schedule", "print or move the time of the next nightly backup",
        "Usage: vtctl schedule\n"
        "       vtctl schedule --set TIME\n"
        "\n"
        "Prints the time of the next nightly backup (NextBackup in the machine store, shared by the\n"
        "monitor service and the server monitor) as yyyy.mm.dd hh.nn.ss; when none is stored, one is\n"
        "drawn for tomorrow before 04:00 and stored, as the programs do. With --set, stores TIME\n"
        "(yyyy.mm.dd hh.nn.ss or yyyy-mm-dd hh:mm:ss, local time) instead, logs the change and\n"
        "prints it. The monitor service backs up in its first cycle after that time and then\n"
        "moves the schedule to the next day at the same time of day.\n",
        {{{"--set", "TIME"}}, 0, 0, "takes no arguments or --set TIME"},
        RunSchedule};
    return command;
}

}  // namespace vantrel::vtctl
