// What the table commands take from the installation, through the settings and the backup
// library (the build with Qt).
#include "CommandLine.h"

#include "backup/ZipFiles.h"
#include "base/Settings.h"

namespace vantrel::vtctl {

std::string InstallationScrambleKey() {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    return settings.ScrambleKey.toStdString();
}

// The tables as they are before any repair touches them: one "VTBackup <date>.zip" in
// BackupFolder per mask, as the repair window zips the data folder first.
std::vector<std::string> BackUpTablesBeforeRepair(const std::vector<std::string>& masks) {
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    settings.LogSource = QStringLiteral("vtctl");
    std::vector<std::string> lines;
    for (const std::string& mask : masks) {
        const QString zip = NewBackupZipPath(settings);
        if (ZipFiles(Text(mask), zip)) lines.push_back("Backup written to " + zip.toStdString());
    }
    return lines;
}

}  // namespace vantrel::vtctl
