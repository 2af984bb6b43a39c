// vtctl settings: loads the settings as the programs do at start (creating the folders), loads
// the backup schedule (storing one when none is set), and prints every field.
#include "CommandLine.h"

#include "MachineSettings.h"

#include "base/EventLog.h"
#include "base/Settings.h"
#include "base/update/UpdateSettings.h"

#include <utility>
#include <vector>

namespace vantrel::vtctl {
namespace {

// Fifteen significant digits are as many as a double holds reliably, so 1.1 prints as 1.1;
// seventeen would give 1.1000000000000001.
QString Number(double value) { return QString::number(value, 'g', 15); }

// The list is written by hand and its order is the order of the output, so a new field of the
// record appears only after it is added here. The scramble key gets a fixed text in place of its
// value, and the log echo, a pointer, is shown only as set or none.
std::vector<std::pair<const char*, QString>> SettingsFields(const SharedSettings& s) {
    return {
        {"IniFileName", s.IniFileName},
        {"ExeFolder", s.ExeFolder},
        {"AppDataFolder", s.AppDataFolder},
        {"BackupFolder", s.BackupFolder},
        {"DataFolder", s.DataFolder},
        {"SampleFolder", s.SampleFolder},
        {"ExportFolder", s.ExportFolder},
        {"TempFolder", s.TempFolder},
        {"ComputerName", s.ComputerName},
        {"AccessMethod", QString::number(s.AccessMethod)},
        {"ServerName", s.ServerName},
        {"NextBackup", FileDateText(s.NextBackup, s.FileDateFormat)},
        {"BackupsToKeep", QString::number(s.BackupsToKeep)},
        {"ProductTitle", s.ProductTitle},
        {"VersionText", s.VersionText},
        {"VersionNumber", Number(s.VersionNumber)},
        {"LatestVersion", Number(s.LatestVersion)},
        {"LogSource", s.LogSource},
        {"LogEchoList", s.LogEchoList != nullptr ? QStringLiteral("set") : QStringLiteral("none")},
        {"BusyCount", QString::number(s.BusyCount)},
        {"FileDateFormat", s.FileDateFormat.shortDateFormat + QLatin1Char(' ') + s.FileDateFormat.longTimeFormat},
        {"WindowsVersionText", s.WindowsVersionText},
        {"CloudHost", s.CloudHost},
        {"CloudPort", QString::number(s.CloudPort)},
        {"CloudTls", s.CloudTls ? QStringLiteral("1") : QStringLiteral("0")},
        {"CloudCaFile", s.CloudCaFile},
        {"CloudUserDomain", s.CloudUserDomain},
        {"ScrambleKey", QStringLiteral("(hidden)")},
        {"SupportMailAddress", s.SupportMailAddress},
        {"ServerListenAddress", s.ServerListenAddress},
        {"ServerPort", QString::number(s.ServerPort)},
        {"DiscoveryPort", QString::number(s.DiscoveryPort)},
        {"DiscoveryBroadcastAddress", s.DiscoveryBroadcastAddress},
    };
}

// The update site's settings live beside the record; they are read when a check starts.
std::vector<std::pair<const char*, QString>> UpdateFields(const UpdateSettings& u) {
    // Uses the same pairs as SettingsFields, so that RunSettings can append them to the same list.
    return {
        {"UpdateCheckAddress", u.checkAddress},
        {"UpdateDownloadAddress", u.downloadAddress},
        {"UpdatePublisher", u.publisher},
        {"UpdatePublisherCertificate", u.publisherCertificate},
    };
}

// --set NAME=VALUE or --unset NAME: one machine-store value changed, logged and printed.
int ChangeSetting(const Arguments& arguments) {
    // Expects exactly one of --set and --unset, which RunSettings checks before it calls. The
    // change is made first and then logged and printed, so an exception from it leaves no report
    // of success.
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    if (const auto assignment = arguments.Value("--set")) {
        const QString text = Text(*assignment);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // Covers both a missing equals sign (-1) and an empty name (0). The first equals sign
        // divides the text, so the value may hold more of them: "A=b=c" gives A and "b=c". An
        // empty value passes here and is left to SetMachineSetting.
        if (equals <= 0) throw UsageError("settings: --set needs NAME=VALUE");
        // The report uses the name and value that come back in the change, not the text as typed.
        const SettingChange change = SetMachineSetting(text.left(equals), text.mid(equals + 1));
        LogMessage(QStringLiteral("Setting %1 changed to %2.").arg(change.name, change.shown));
        PrintOut(change.name + QLatin1Char('=') + change.shown + QLatin1Char('\n'));
    } else {
        // The option is dereferenced without a test: when --set is absent, --unset must be there.
        const QString spelled = UnsetMachineSetting(Text(*arguments.Value("--unset")));
        LogMessage(QStringLiteral("Setting %1 removed; its default applies.").arg(spelled));
        PrintOut(spelled + QStringLiteral(" removed\n"));
    }
    return kExitOk;
}

int RunSettings(const Arguments& arguments) {
    // Tested before the settings are loaded, so this usage error creates no folders.
    if (arguments.Has("--set") && arguments.Has("--unset")) throw UsageError("settings: give --set or --unset, not both");
    if (arguments.Has("--set") || arguments.Has("--unset")) return ChangeSetting(arguments);
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    // Must come before SettingsFields, which copies the backup time into text; a later load would
    // not show in the output.
    LoadNextBackup(settings);
    QString text;
    auto fields = SettingsFields(settings);
    // The texts are copied into the pairs, so they do not depend on the loaded update settings,
    // which are gone when the loop begins. The pairs are then moved, as the list they come from is
    // temporary.
    for (auto& field : UpdateFields(LoadUpdateSettings())) fields.push_back(std::move(field));
    for (const auto& [name, value] : fields) text += QString::fromLatin1(name) + QLatin1Char('=') + value + QLatin1Char('\n');
    PrintOut(text);
    return kExitOk;
}

// The settable names, wrapped to the width of the help text.
QString NameList() {
    // A line starts with one space and each name adds another before itself, so names are indented
    // by two.
    QString text;
    QString line = QStringLiteral(" ");
    for (const QString& name : SettableMachineSettings()) {
        // Counts the new space and the line break. With 70 characters on the line, a name of 18
        // still fits (90) and one of 19 starts a new line (91).
        if (line.size() + name.size() + 2 > 90) {
            text += line + QLatin1Char('\n');
            line = QStringLiteral(" ");
        }
        line += QLatin1Char(' ') + name;
    }
    // The line in progress is added here, since the loop stores a line only when the next name
    // does not fit.
    return text + line + QLatin1Char('\n');
}

}  // namespace

const Command& SettingsCommand() {
    // Built on the first call, with the names taken from SettableMachineSettings, so a newly
    // settable name shows up in the help without a change here. It is static because the command
    // below is given a pointer to its text.
    static const std::string help = std::string(
        "Usage: vtctl settings\n"
        "       vtctl settings --set NAME=VALUE\n"
        "       vtctl settings --unset NAME\n"
        "\n"
        "Loads the settings as the programs do at start: creates the data, backup, sample,\n"
        "export and temporary folders, reads the registry stores and the vantrel.ini files, and\n"
        "loads the nightly backup time (storing a new one in the machine store when none is set).\n"
        "Then prints every setting as one Name=value line. The scramble key is never printed.\n"
        "\n"
        "With --set, stores one machine-store value after checking it (a port from 1 to 65535, an\n"
        "IP address, a host name, ...), logs the change and prints it; --unset removes the value,\n"
        "so that its default applies again. The services read their settings when they start:\n"
        "run \"vtctl restart\" after a change of the server's port or address. NAME is one of:\n") +
        NameList().toStdString();
    static const Command command{"settings", "print the settings, or set or unset one", help.c_str(),
                                 {{{"--set", "NAME=VALUE"}, {"--unset", "NAME"}}},
                                 RunSettings};
    return command;
}

}  // namespace vantrel::vtctl
