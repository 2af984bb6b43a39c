// The adoption of a data folder found by the search and the restore of a backup ZIP: both end
// in ReplaceTablesFrom, which stops the server, backs up the data folder and puts the new
// tables in place all or nothing.
#include "DatabaseMaintenance.h"
#include "TablePlacement.h"

#include "backup/ZipExtract.h"
#include "backup/ZipFiles.h"
#include "base/BusyScope.h"
#include "base/PathText.h"
#include "base/TextHelpers.h"
#include "repair/ffrepair.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

namespace vantrel::monitor {
namespace {

QString ErrorText(const std::exception& error) { return QString::fromStdString(error.what()); }

// The first damage the repair engine finds in `table`; empty when it verifies clean.
QString FirstDamage(const QString& table) {
    repair::TffRepairEngine engine;
    try {
        engine.Open(ToPath(table));
        engine.Verify();
    } catch (const std::exception& error) {
        return ErrorText(error);
    }
    if (engine.failure()) return QString::fromStdString(*engine.failure());
    if (engine.ErrorCount() == 0) return {};
    return QStringLiteral("error %1: %2")
        .arg(engine.ErrorCode(0))
        .arg(QString::fromStdString(engine.ErrorTexts().front()));
}

// A folder beside the data folder, on the same disk, removed with everything in it at the end.
QString StagingTemplate(const QString& dataFolder) {
    const QFileInfo folder(QDir::cleanPath(dataFolder));
    return folder.path() + QLatin1Char('/') + folder.fileName() + QStringLiteral(".restore-XXXXXX");
}

}  // namespace

bool DatabaseMaintenance::AdoptDataFolder(const QString& sourceFolder) {
    BusyScope busy;
    return ReplaceTablesFrom(sourceFolder);
}

bool DatabaseMaintenance::RestoreBackup(const QString& zipPath) {
    BusyScope busy;
    const QString& dataFolder = TheSettings().DataFolder;
    monitor_.AddLog(QStringLiteral("Restoring ") + zipPath + QStringLiteral(" to ") + dataFolder);
    QTemporaryDir staging(StagingTemplate(dataFolder));
    try {
        if (!staging.isValid())
            throw std::runtime_error("Unable to create a folder beside " + dataFolder.toStdString() + ": " +
                                     staging.errorString().toStdString());
        const QStringList tables = ExtractTableZip(zipPath, staging.path());
        monitor_.AddLog(QStringLiteral("Checked and unpacked %1 tables from %2").arg(tables.size()).arg(zipPath));
        for (const QString& table : tables) {
            const QString damage = FirstDamage(table);
            const QString name = QFileInfo(table).fileName();
            if (!damage.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("The table %1 in %2 does not verify: %3").arg(name, zipPath, damage).toStdString());
            monitor_.AddLog(QStringLiteral("Verified ") + name);
        }
    } catch (const std::exception& error) {
        monitor_.AddLog(ErrorText(error) + QStringLiteral(" Nothing was restored."), true);
        return false;
    }
    const bool restored = ReplaceTablesFrom(IncludeBackslash(QDir::toNativeSeparators(staging.path())));
    if (restored) monitor_.AddLog(QStringLiteral("Restore of ") + zipPath + QStringLiteral(" complete."));
    return restored;
}

bool DatabaseMaintenance::ReplaceTablesFrom(const QString& sourceFolder) {
    if (!StopForFileWork()) return false;
    const QString& dataFolder = TheSettings().DataFolder;
    bool copied = false;
    try {
        BackUpDataFolder();
        const QStringList tables = MatchingFiles(sourceFolder + QStringLiteral("*.ff2"));
        if (tables.isEmpty()) {
            monitor_.AddLog(QStringLiteral("Nothing to copy from ") + sourceFolder, true);
        } else {
            monitor_.AddLog(QStringLiteral("Copying from ") + sourceFolder);
            PlaceTables(tables, dataFolder);
            monitor_.AddLog(QString::number(tables.size()) + QStringLiteral(" files copied to ") + dataFolder);
            copied = true;
        }
    } catch (const std::exception& error) {
        monitor_.AddLog(ErrorText(error), true);
    }
    progress_.EndProgress();
    monitor_.OpenServer();
    return copied;
}

// The tables as they were, in a new "VTBackup <now>.zip"; a data folder without tables has
// nothing to back up. A failed backup raises, so nothing is copied over tables not saved.
void DatabaseMaintenance::BackUpDataFolder() {
    const SharedSettings& settings = TheSettings();
    ZipFiles(settings.DataFolder + QStringLiteral("*.ff2"), NewBackupZipPath(settings), [this](double fraction) {
        progress_.ShowProgress(QStringLiteral("Zipping"), static_cast<int>(fraction * 100));
    });
}

}  // namespace vantrel::monitor
