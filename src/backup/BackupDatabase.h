// The backups of the product's database through the running database server: the full backup
// into "VTBackup <date>.zip" with local and online retention, and the yearly archives of old time
// data into "VTArchive for year <year> <date>.zip" (yearsToKeep of 1 or more). The server monitor
// runs them for its backup and archive commands, the monitor service for the nightly backup, and
// vtctl for checks; each call blocks its thread until done.
//
// Only one backup runs on a computer at a time: both programs share the lock of
// TryTakeBackupLock. A caller that moves the backup schedule takes the lock first, moves the
// schedule only when it got it, and passes it on in BackupOptions.
#pragma once

#include "backup/cloud/CloudTransfer.h"
#include "ZipFiles.h"

#include "dbclient/Table.h"
#include "platform/ExclusiveLock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

enum class BackupOutcome {
    kDone,    // the ZIP (or every archive year) is written and sent
    kFailed,  // "Backup problem " was logged
    kBusy,    // another backup holds the lock; nothing was done and an error line says so
};

// Told before each table is copied: its name, and how many of the tables came before it.
using TableProgress = std::function<void(const QString& table, int done, int total)>;

struct BackupOptions {
    const platform::ExclusiveLock* heldLock = nullptr;  // taken by the caller; else taken here
    ZipProgress progress;                               // told while each ZIP is written
    TableProgress tableProgress;                        // told while the tables are copied
};

// The working set of one BackupDatabase call, passed to its export step.
struct BackupWork {
    db::TffDatabase* liveDatabase = nullptr;
    db::TffDatabase exportDatabase;  // "outdb" on BackupFolder
    db::TffTable sourceTable;        // on the live database, reused for every table
    db::TffTable targetTable;        // on the export database
    QStringList tableNames;
    int year = 0;                    // 0: full backup; else the year being archived
    int yearsToKeep = 0;
    QString zipPath;
    ZipProgress progress;
    TableProgress tableProgress;
    std::vector<std::pair<QString, std::uint64_t>> archived;  // "times", "log": records of `year` copied
};

// The machine-wide backup lock, or nothing when another process (or object) holds it. Raises
// SystemError when the lock file cannot be opened.
std::unique_ptr<platform::ExclusiveLock> TryTakeBackupLock(const SharedSettings& settings);

// The full backup (yearsToKeep 0 or less; `zipPath` is set to the new ZIP as soon as it is
// written, so it tells a made backup even when only the upload failed) or the archive run
// (`zipPath` stays empty). Never raises: a failure is logged as "Backup problem " + the reason.
BackupOutcome BackupDatabase(db::TffDatabase& liveDatabase, const CloudLogin& login, int yearsToKeep, QString& zipPath,
                             const BackupOptions& options = {});

// Copies every table but "id" into the export database (in an archive year, "times" and "log"
// only that year's records), packs the copies into work.zipPath, deletes them, and only then, in
// an archive year, removes the year's records from the live tables. A run cut off at any point
// leaves every record in the live tables or in a ZIP that was read back. Raises; on failure the
// server is asked to let go of the copies.
void ExportAndZip(BackupWork& work);

// Deletes the copies an earlier run left in BackupFolder that SpareCopiesNote names. Other table
// files there that a copy of `tableNames` would overwrite are moved into "Kept tables <date>"
// with an error line (and raise when they cannot move); the rest are left alone and named in a
// warning line. Raises while UnsavedCopiesMarker exists.
void ClearLeftoverCopies(const SharedSettings& settings, const QStringList& tableNames);

// A file in BackupFolder that says table files there may hold records of no archive; while it
// exists, every backup refuses to start rather than delete them as leftovers.
QString UnsavedCopiesMarker(const SharedSettings& settings);

// A file in BackupFolder that lies beside the copies of a run while they exist and names them:
// their records are in the live tables or in a ZIP that was read back, so the next run may
// delete them.
QString SpareCopiesNote(const SharedSettings& settings);

// Writes that note for the copies named (file names, "times.ff2"), as a run does before it
// makes them. Raises when it cannot be written.
void WriteSpareCopiesNote(const SharedSettings& settings, const QStringList& copies);

// Lowers `year` to the year of the table's earliest date by `indexName`, skipping records whose
// date is empty.
void EarliestYear(BackupWork& work, const QString& tableName, const QString& indexName, const QString& fieldName,
                  int& year);

}  // namespace vantrel
