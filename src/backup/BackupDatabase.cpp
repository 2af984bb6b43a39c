/*
 * Runs a full backup or a yearly archive and turns the exceptions of its steps into a logged
 * failure. The backup lock comes first, then the check that the backup folder holds no live
 * tables, and only then the deletions and copies. One BackupWork carries the open databases, the
 * table names, the year and the ZIP path from step to step; ExportAndZip reads what was set there
 * just before the call. Archiving asks the live tables for their earliest year again after each
 * export, so it relies on the export having removed that year's records.
 */
#include "BackupDatabase.h"

#include "BackupRetention.h"
#include "base/EventLog.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"

#include "platform/Clock.h"

#include <QFileInfo>

#include <filesystem>
#include <stdexcept>

namespace vantrel {
namespace {

QString NowText() { return FileDateText(platform::Now(), TheSettings().FileDateFormat); }

int CurrentYear() {
    const auto today = platform::DecodeDateTime(platform::Now());
    if (!today) throw std::runtime_error("The clock gives no valid date.");
    return today->year;
}

// The file system is asked first, so two spellings of or links to one folder match. That lookup
// fails for a folder that does not exist yet; the resolved paths are compared then.
bool SameFolder(const QString& a, const QString& b) {
    std::error_code error;
    const auto left = ToPath(a);
    const auto right = ToPath(b);
    if (std::filesystem::equivalent(left, right, error)) return true;
    return std::filesystem::weakly_canonical(left, error) == std::filesystem::weakly_canonical(right, error) && !error;
}

// A database's alias name may be a registered alias or a folder path itself; the session tells
// which.
QString LiveFolder(db::TffDatabase& live) {
    db::TffSession& session = *live.session();
    const QString alias = live.aliasName();
    return session.IsAlias(alias) ? session.GetAliasPath(alias) : alias;
}

// The leftover deletion and the copies would destroy live tables in their own folder.
void RequireSeparateFolders(db::TffDatabase& live, const SharedSettings& settings) {
    // The configured data folder and the folder the live database really uses can differ, so both
    // are checked.
    for (const QString& data : {settings.DataFolder, LiveFolder(live)})
        if (!data.isEmpty() && SameFolder(settings.BackupFolder, data))
            throw std::runtime_error("The backup folder " + settings.BackupFolder.toStdString() +
                                     " is the folder of the live tables; no backup is made there.");
}

void OpenWork(BackupWork& work, db::TffDatabase& live, int yearsToKeep, const BackupOptions& options) {
    const SharedSettings& settings = TheSettings();
    work.liveDatabase = &live;
    work.yearsToKeep = yearsToKeep;
    work.progress = options.progress;
    work.tableProgress = options.tableProgress;
    work.exportDatabase.setSession(live.session());
    work.exportDatabase.setDatabaseName(QStringLiteral("outdb"));
    work.exportDatabase.setAliasName(settings.BackupFolder);
    work.exportDatabase.Open();
    work.targetTable.setDatabase(&work.exportDatabase);
    work.sourceTable.setDatabase(&live);
    work.tableNames = live.GetTableNames();
    // Comes last because it needs the table names, and it must finish before any copy is made: it
    // raises if the folder may hold unsaved records.
    ClearLeftoverCopies(settings, work.tableNames);
}

void FullBackup(BackupWork& work, const CloudLogin& login, QString& zipPath) {
    const SharedSettings& settings = TheSettings();
    DeleteOldBackups(settings.BackupFolder + QStringLiteral("vtbackup*.zip"), 2 * settings.BackupsToKeep);
    work.year = 0;
    work.zipPath = NewBackupZipPath(settings);
    ExportAndZip(work);
    // ExportAndZip may return without having made a ZIP; for a full backup that counts as a
    // failure.
    if (!QFileInfo::exists(work.zipPath)) throw std::runtime_error("The live database has no table to back up.");
    zipPath = work.zipPath;  // made, whether or not the upload succeeds
    CloudUpload(work.zipPath, login);
}

int EarliestArchivedYear(BackupWork& work) {
    // Starting from the current year makes empty tables harmless: the result then never lies below
    // the limit in ArchiveYears.
    int year = CurrentYear();
    EarliestYear(work, QStringLiteral("times"), QStringLiteral("date"), QStringLiteral("in date"), year);
    EarliestYear(work, QStringLiteral("log"), QStringLiteral("updated"), QStringLiteral("upddate"), year);
    return year;
}

BackupOutcome ArchiveYears(BackupWork& work, const CloudLogin& login) {
    const SharedSettings& settings = TheSettings();
    // In 2025 with 2 years to keep the limit is 2023: 2022 and earlier are archived, 2023 stays
    // live.
    const int limit = CurrentYear() - work.yearsToKeep;
    int previous = 0;
    for (int year = EarliestArchivedYear(work); year < limit; year = EarliestArchivedYear(work)) {
        // The year's records should be gone; finding it again would archive it for ever.
        if (year == previous) {
            LogMessage(QStringLiteral("The records of %1 are still in the live tables after their archive; the archive stops.").arg(year), true);
            return BackupOutcome::kFailed;
        }
        previous = year;
        LogMessage(QStringLiteral("Exporting year %1").arg(year));
        work.year = year;
        work.zipPath = UnusedZipPath(settings.BackupFolder + QStringLiteral("VTArchive for year %1 %2.zip").arg(year).arg(NowText()));
        ExportAndZip(work);
        // A year without a ZIP is passed over here, unlike in a full backup.
        if (QFileInfo::exists(work.zipPath)) CloudUpload(work.zipPath, login);
    }
    return BackupOutcome::kDone;
}

}  // namespace

std::unique_ptr<platform::ExclusiveLock> TryTakeBackupLock(const SharedSettings& settings) {
    return platform::ExclusiveLock::TryTake(ToPath(settings.AppDataFolder + QStringLiteral("backup.lock")));
}

BackupOutcome BackupDatabase(db::TffDatabase& liveDatabase, const CloudLogin& login, int yearsToKeep, QString& zipPath,
                             const BackupOptions& options) {
    zipPath.clear();
    try {
        // Declared before the work so that it is destroyed after it: the lock is held until the
        // export database and tables are gone.
        std::unique_ptr<platform::ExclusiveLock> ownLock;
        if (options.heldLock == nullptr) {
            ownLock = TryTakeBackupLock(TheSettings());
            if (!ownLock) {
                LogMessage(QStringLiteral("Backup problem Another backup is running on this computer; this one was not started."), true);
                return BackupOutcome::kBusy;
            }
        }
        RequireSeparateFolders(liveDatabase, TheSettings());
        // Under the lock: no other backup writes a ZIP meanwhile.
        DeleteStalePartialZips(TheSettings().BackupFolder);
        BackupWork work;
        OpenWork(work, liveDatabase, yearsToKeep, options);
        if (yearsToKeep > 0) return ArchiveYears(work, login);
        FullBackup(work, login, zipPath);
        return BackupOutcome::kDone;
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Backup problem ") + QString::fromStdString(error.what()), true);
        return BackupOutcome::kFailed;
    }
}

}  // namespace vantrel
