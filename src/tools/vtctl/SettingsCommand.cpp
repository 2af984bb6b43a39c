// vtctl settings: loads the settings as the programs do at start (creating the folders), loads
// the backup schedule (storing one when none is set), and prints every field.
#include "CommandLine.h"

#include "base/Settings.h"

#include <utility>
#include <vector>

namespace vantrel::vtctl {
namespace {

QString Number(double value) { return QString::number(value, 'g', 15); }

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

int RunSettings(const Arguments&) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    LoadNextBackup(settings);
    QString text;
    for (const auto& [name, value] : SettingsFields(settings))
        text += QString::fromLatin1(name) + QLatin1Char('=') + value + QLatin1Char('\n');
    PrintOut(text);
    return kExitOk;
}

}  // namespace

const Command& SettingsCommand() {
    static const Command command{
        "settings", "print the settings as the programs load them",
        "Usage: vtctl settings\n"
        "\n"
        "Loads the settings as the programs do at start: creates the data, backup, sample,\n"
        "export and temporary folders, reads the registry stores and the vantrel.ini files, and\n"
        "loads the nightly backup time (storing a new one in the machine store when none is set).\n"
        "Then prints every setting as one Name=value line. The scramble key is never printed.\n",
        {}, RunSettings};
    return command;
}

}  // namespace vantrel::vtctl
