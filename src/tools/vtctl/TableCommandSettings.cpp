// What the table commands take from the installation, through the settings and the backup
// library (the build with Qt).
#include "CommandLine.h"

#include "backup/ZipFiles.h"
#include "base/PathText.h"
#include "base/ServiceControl.h"
#include "base/Settings.h"
#include "base/TextHelpers.h"

#include "platform/Clock.h"

#include <filesystem>

namespace vantrel::vtctl {

std::string InstallationScrambleKey() {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    return settings.ScrambleKey.toStdString();
}

namespace {

bool IsWholeDataFolder(const QString& mask, const SharedSettings& settings) {
    const auto maskPath = ToPath(mask);
    std::error_code error;
    return maskPath.filename() == "*.ff2" &&
           std::filesystem::equivalent(maskPath.parent_path(), ToPath(settings.DataFolder), error) && !error;
}

// The whole data folder makes the same ZIP the repair window makes, a backup of the database.
// The copy of other tables must not look like one: the retention of full backups would count
// it and delete a real backup in its place.
QString RepairZipPath(const QString& mask, const SharedSettings& settings) {
    if (IsWholeDataFolder(mask, settings)) return NewBackupZipPath(settings);
    return UnusedZipPath(settings.BackupFolder + QStringLiteral("VTRepair ") +
                         FileDateText(platform::Now(), settings.FileDateFormat) + QStringLiteral(".zip"));
}

}  // namespace

// The tables as they are before any repair touches them: one ZIP in BackupFolder per mask, as
// the repair window zips the data folder first.
std::vector<std::string> BackUpTablesBeforeRepair(const std::vector<std::string>& masks) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    std::vector<std::string> lines;
    for (const std::string& mask : masks) {
        const QString zip = RepairZipPath(Text(mask), settings);
        if (ZipFiles(Text(mask), zip)) lines.push_back("Backup written to " + zip.toStdString());
    }
    return lines;
}

std::string TablesInUseExplanation() {
    LoadSettings(TheSettings());
    if (IsServiceRunning(kServerServiceName))
        return "the database server (service " + kServerServiceName.toStdString() +
               ") runs and holds the tables open; stop it first with \"vtctl stop\".";
    return "another program holds the tables open; they were not processed.";
}

}  // namespace vantrel::vtctl
