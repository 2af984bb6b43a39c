// The server monitor's maintenance commands without their windows: pack, backup, archive, the
// cloud login, the adoption of a data folder found by the search, and the restore of a backup.
// The main window runs them behind its buttons and vtctl runs the same code headless. Main
// thread only; each holds BusyCount for its whole run, so no timer tick starts the server in the
// middle of one.
#pragma once

#include "backup/BackupDatabase.h"
#include "vtmanager/server_monitor/ServerMonitor.h"

#include <QString>

#include <functional>

namespace vantrel::monitor {

// Where a long command shows how far it is: what it works on (a table, a ZIP) and the percent.
class MaintenanceProgress {
public:
    virtual ~MaintenanceProgress() = default;
    virtual void ShowProgress(const QString& what, int percent) = 0;
    virtual void EndProgress() = 0;
};

class DatabaseMaintenance {
public:
    DatabaseMaintenance(ServerMonitor& monitor, MaintenanceProgress& progress);

    // Stops the server, packs every table of DataFolder with the in-process engine, and starts
    // everything again. Never raises.
    void PackDatabase();
    // The full backup through the server, then the schedule moved to tomorrow at its time of day.
    // True when the ZIP was made (even if only its upload failed). Never raises.
    bool BackupNow();
    // Logs `statusLine`, archives every year before the current year minus `yearsToKeep`, then
    // packs. Raises when the archive cannot start (the database cannot be opened).
    void ArchiveData(int yearsToKeep, const QString& statusLine);
    // The current location's cloud login; empty when there is none. Raises.
    CloudLogin GetCloudLogin();
    // StopServer for a command that needs the table files: when a service still runs, an error
    // line says so, the server is started again, and the result is false.
    bool StopForFileWork();
    // Runs `work` (the repair window) with the server stopped, logs what it raises, and starts
    // everything again. Does nothing but start again when the server would not stop.
    void RunWithTablesFree(const std::function<void()>& work);
    // "Find Data"'s copy: stops the server, zips the data folder's tables into a new backup,
    // copies every table of `sourceFolder` into the data folder all or nothing (PlaceTables),
    // and starts everything again. A server that would not stop, a backup that failed or a copy
    // that failed leaves the data folder as it was, with an error line. True when tables were
    // copied. Never raises.
    bool AdoptDataFolder(const QString& sourceFolder);
    // Puts a backup ZIP's tables back, on the adoption's path: the ZIP is checked and unpacked
    // into a temporary folder beside the data folder and every table verified with the repair
    // engine while the server still runs; only then the adoption's stop, backup, placement and
    // start follow. A ZIP or table that fails its check stops the restore with a line naming it,
    // before anything is stopped or changed. True when the tables were restored. Never raises.
    bool RestoreBackup(const QString& zipPath);

private:
    bool ReplaceTablesFrom(const QString& sourceFolder);
    void BackUpDataFolder();
    BackupOptions ProgressOptions();
    void PackWithLocalEngine();
    void PackTables(db::TffSession& session, db::TffDatabase& database);
    void PackTable(db::TffSession& session, db::TffDatabase& database, const QString& table);

    ServerMonitor& monitor_;
    MaintenanceProgress& progress_;
};

// The schedule after a backup made by hand: tomorrow at the time of day of `nextBackup`.
DateTime NextBackupAfterManualBackup(DateTime now, DateTime nextBackup);

}  // namespace vantrel::monitor
