/*
 * Packs, backs up and archives the database, with two ways of reaching the tables. Packing needs
 * the files to itself, so RunWithTablesFree stops the server, lets an in-process engine do the
 * work and opens the server again. Backup and archive go through the monitor's shared database,
 * which DatabaseOpenScope opens only when it is closed, so calls can nest. An archive uses both
 * ways in turn and closes the shared database before the pack starts. Percentages go to progress_,
 * messages and errors to the monitor's log.
 */
#include "DatabaseMaintenance.h"

#include "backup/BackupDatabase.h"
#include "base/BusyScope.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "dbserver/engine/ServerEngine.h"

#include "platform/Clock.h"

#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace vantrel::monitor {
namespace {

constexpr int kTaskPollMs = 100;

QString ErrorText(const std::exception& error) { return QString::fromStdString(error.what()); }

// Every state except Running counts as final, so a state added to the enum later would end
// PackTable's wait.
bool IsFinal(db::TaskState state) { return state != db::TaskState::Running; }

// Closes the database when this object opened it, on every way out.
class DatabaseOpenScope {
public:
    // The flag is taken before Open, so a scope that finds the database already active leaves it
    // open at its end; that lets GetCloudLogin run inside a caller's scope.
    explicit DatabaseOpenScope(db::TffDatabase& database) : database_(database), opened_(!database.active()) {
        if (opened_) database_.Open();
    }
    ~DatabaseOpenScope() {
        // The holder may have closed the database itself, as ArchiveData does, hence the second
        // check.
        if (opened_ && database_.active()) database_.Close();
    }
    DatabaseOpenScope(const DatabaseOpenScope&) = delete;
    DatabaseOpenScope& operator=(const DatabaseOpenScope&) = delete;

private:
    db::TffDatabase& database_;
    bool opened_;
};

}  // namespace

// Days are whole numbers and the time of day is the fraction: with now at 45000.6 and nextBackup
// at 44990.125, the fraction 0.125 (03:00) is kept and the result is 45001.125. However old
// nextBackup is, only its fraction counts.
DateTime NextBackupAfterManualBackup(DateTime now, DateTime nextBackup) {
    const double timeOfDay = nextBackup - std::floor(nextBackup);
    return platform::DateOf(now) + 1.0 + timeOfDay;
}

DatabaseMaintenance::DatabaseMaintenance(ServerMonitor& monitor, MaintenanceProgress& progress)
    : monitor_(monitor), progress_(progress) {}

bool DatabaseMaintenance::StopForFileWork() {
    if (monitor_.StopServer()) return true;
    monitor_.AddLog(QStringLiteral("The server is still running; the table files were not touched."), true);
    // The stop may have got only part of the way, so the server is opened here; after a false
    // result the caller has nothing to restart.
    monitor_.OpenServer();
    return false;
}

void DatabaseMaintenance::RunWithTablesFree(const std::function<void()>& work) {
    BusyScope busy;
    if (!StopForFileWork()) return;
    try {
        // An exception from the work must not skip the steps below, or the server would stay
        // stopped; it becomes an error line instead.
        work();
    } catch (const std::exception& error) {
        monitor_.AddLog(ErrorText(error), true);
    }
    progress_.EndProgress();
    monitor_.OpenServer();
}

void DatabaseMaintenance::PackDatabase() {
    RunWithTablesFree([this] { PackWithLocalEngine(); });
}

// The in-process engine serves the installation's data folder like the server does. Its
// database, session and client close in that order when they go out of scope.
void DatabaseMaintenance::PackWithLocalEngine() {
    const QString& dataFolder = TheSettings().DataFolder;
    db::TffServerEngine LocalEngine;
    db::TffClient LocalClient;
    db::TffSession LocalSession;
    db::TffDatabase LocalDatabase;
    LocalClient.setClientName(QStringLiteral("LocalClient"));
    // The parts are linked by address, engine to client to session to database, so each must
    // outlive the one that points to it; the order of the declarations above ensures that.
    LocalClient.setServerEngine(&LocalEngine);
    LocalSession.setClient(&LocalClient);
    LocalSession.setSessionName(QStringLiteral("LocalSession"));
    LocalDatabase.setSession(&LocalSession);
    LocalDatabase.setDatabaseName(QStringLiteral("LocalDatabase"));
    LocalSession.Open();
    LocalSession.AddAlias(QStringLiteral("Current"), dataFolder);
    LocalDatabase.setAliasName(dataFolder);
    LocalDatabase.Open();
    PackTables(LocalSession, LocalDatabase);
}

void DatabaseMaintenance::PackTables(db::TffSession& session, db::TffDatabase& database) {
    const QStringList tables = database.GetTableNames();
    // value(0) yields an empty string when there are no tables, where an index would be out of
    // range.
    monitor_.view().ShowTables(tables, tables.value(0));
    monitor_.AddLog(QStringLiteral("Begin database pack."));
    for (const QString& table : tables) PackTable(session, database, table);
    monitor_.AddLog(QStringLiteral("Pack complete."));
}

// The wait ends on any final state of the task, and on a status request that fails, so a pack
// that went wrong never hangs the command; anything but completion is an error line.
void DatabaseMaintenance::PackTable(db::TffSession& session, db::TffDatabase& database, const QString& table) {
    // DataFolder must end with a separator, since the name is appended directly. The path serves
    // the log lines only; the engine is given the bare table name.
    const QString path = TheSettings().DataFolder + table + QStringLiteral(".ff2");
    try {
        monitor_.AddLog(QStringLiteral("Packing ") + path);
        const db::TaskId task = database.PackTable(table);
        // The pack runs as a task that is asked for its state every kTaskPollMs; one that is
        // already final here skips the loop.
        db::TaskStatus status = session.GetTaskStatus(task);
        while (!IsFinal(status.state)) {
            progress_.ShowProgress(QStringLiteral("Packing ") + table, static_cast<int>(status.percent));
            QThread::msleep(kTaskPollMs);
            status = session.GetTaskStatus(task);
        }
        progress_.ShowProgress(QStringLiteral("Packing ") + table, 100);
        if (status.state != db::TaskState::Completed) {
            const QString message = status.message.empty() ? QString::fromLatin1(db::TaskStateName(status.state))
                                                           : QString::fromStdString(status.message);
            monitor_.AddLog(QStringLiteral("Unable to pack ") + path + QStringLiteral(": ") + message, true);
        }
    } catch (const std::exception& error) {
        // Caught per table, so PackTables goes on with the next one.
        monitor_.AddLog(ErrorText(error), true);
    }
}

bool DatabaseMaintenance::BackupNow() {
    BusyScope busy;
    SharedSettings& settings = TheSettings();
    QString zipPath;
    try {
        db::TffDatabase& database = monitor_.database();
        // Opened inside the try, so a database that cannot be opened also ends as an error line,
        // and it is closed again before the result is judged.
        DatabaseOpenScope open(database);
        const CloudLogin login = GetCloudLogin();
        BackupDatabase(database, login, 0, zipPath, ProgressOptions());
    } catch (const std::exception& error) {
        monitor_.AddLog(ErrorText(error), true);
    }
    progress_.EndProgress();
    // The path filled in by BackupDatabase decides the result, not the absence of an exception: an
    // error raised after the path was set still counts as a backup made.
    if (zipPath.isEmpty()) return false;
    // A backup by hand stands in for the next nightly one.
    LoadNextBackup(settings);
    settings.NextBackup = NextBackupAfterManualBackup(platform::Now(), settings.NextBackup);
    // The ZIP exists by now, so a schedule that cannot be stored is logged without changing the
    // result.
    if (!SaveNextBackup(settings)) monitor_.AddLog(QStringLiteral("Unable to store the next backup time."), true);
    return true;
}

void DatabaseMaintenance::ArchiveData(int yearsToKeep, const QString& statusLine) {
    BusyScope busy;
    db::TffDatabase& database = monitor_.database();
    DatabaseOpenScope open(database);
    // The database is already open here, so the scope inside GetCloudLogin leaves it open for the
    // backup below.
    const CloudLogin login = GetCloudLogin();
    monitor_.AddLog(statusLine);
    QString unused;
    BackupDatabase(database, login, yearsToKeep, unused, ProgressOptions());
    progress_.EndProgress();
    // The pack stops the server, so the connection is given up first; the scope above then finds
    // it closed.
    database.Close();
    PackDatabase();
    monitor_.AddLog(QStringLiteral("Archive complete."));
}

// The backup's two phases on the progress window: the table being copied with the share of the
// tables done, then the ZIP being written.
BackupOptions DatabaseMaintenance::ProgressOptions() {
    BackupOptions options;
    options.tableProgress = [this](const QString& table, int done, int total) {
        // Integer division rounds down, so 7 of 30 tables shows 23; a total of 0 shows 0 instead
        // of dividing by zero.
        progress_.ShowProgress(QStringLiteral("Copying ") + table, total > 0 ? done * 100 / total : 0);
    };
    options.progress = [this](double fraction) {
        progress_.ShowProgress(QStringLiteral("Zipping"), static_cast<int>(fraction * 100));
    };
    return options;
}

CloudLogin DatabaseMaintenance::GetCloudLogin() {
    db::TffDatabase& database = monitor_.database();
    DatabaseOpenScope open(database);
    return ReadCloudLogin(database, TheSettings());
}

}  // namespace vantrel::monitor
