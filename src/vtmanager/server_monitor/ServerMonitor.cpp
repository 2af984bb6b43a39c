/*
 * Keeps a database session open and reports the state of server, services and folders to a view.
 * Each timer tick that does work leads either to OpenServer, which sets up services, connection
 * and aliases, or to RefreshStatus, which fills the panel from the open session. When a refresh
 * finds the connection lost it closes the session, and that sends a later tick back through
 * OpenServer. Both methods log their exceptions instead of passing them on. Data, sample and
 * backup folders live in the shared settings, where the alias methods update them for the rest of
 * the program.
 */
#include "ServerMonitor.h"

#include "ActivityLog.h"
#include "base/BusyScope.h"
#include "DatabaseAge.h"

#include "dbclient/ServerConnection.h"
#include "base/Firewall.h"
#include "base/ServiceAccount.h"
#include "base/ServiceControl.h"
#include "base/TextHelpers.h"
#include "base/update/UpdateCheck.h"

#include "platform/Clock.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QThread>

#include <future>

#include <stdexcept>

namespace vantrel::monitor {
namespace {

// Blocks the calling thread; no events are handled during the wait.
void Pause(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

// The cast gives null for exceptions that do not come from the database engine. Other engine
// errors also give false, so they do not cost the session.
bool IsCommunicationError(const std::exception& error) {
    const auto* engineError = dynamic_cast<const db::EngineError*>(&error);
    return engineError != nullptr && engineError->code() == db::ErrorCode::ConnectionLost;
}

// Covers all network interfaces, so the loopback address can be in the list too.
QString LocalIPv4Addresses() {
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) addresses << address.toString();
    return addresses.join(QStringLiteral(", "));
}

// Whether the program at `programPath` runs. Where the system lists programs by full path, only
// that copy counts; Windows lists file names only.
bool ProgramRuns(const QString& programPath) {
#ifdef _WIN32
    const std::string program = QFileInfo(programPath).fileName().toStdString();
#else
    const std::string program = programPath.toStdString();
#endif
    for (const platform::ProcessEntry& process : platform::ProcessSnapshot())
        if (platform::ProgramNameMatches(process.executable, program)) return true;
    return false;
}

// Dereferenced without a check, as 1 January 1990 is a valid date.
DateTime StartOfYear1990() { return *platform::EncodeDateTime({1990, 1, 1}); }

}  // namespace

ServerMonitor::ServerMonitor(ServerMonitorView& view, ServerMonitorOptions options)
    : view_(view), options_(std::move(options)) {
    // Wires the chain from the bottom up: transport, server engine, client, session, database,
    // table. The client and session are opened later, in ConnectSession, and the table and its
    // database in ReadEarliestDate.
    mServer.setTransport(&mTransport);
    mClient.setClientName(QStringLiteral("myClient"));
    mClient.setServerEngine(&mServer);
    mClient.setTimeOut(20000);
    // A lost connection is never retried here: the timer reconnects on its next tick.
    mClient.setOnConnectionLost([](db::TffClient&, bool& retry) { retry = false; });
    mSession.setClient(&mClient);
    mSession.setSessionName(QStringLiteral("mySession"));
    mDatabase.setSession(&mSession);
    mDatabase.setDatabaseName(QStringLiteral("myDatabase"));
    mDatabase.setAliasName(QStringLiteral("Current"));
    mTable.setSession(&mSession);
    mTable.setDatabase(&mDatabase);
}

ServerMonitor::~ServerMonitor() {
    // AddLog leaves a pointer to the view in the shared settings. It is withdrawn here, or later
    // log messages would go to a view that may be gone; if another list has taken its place since,
    // that one stays.
    if (TheSettings().LogEchoList == &view_) TheSettings().LogEchoList = nullptr;
    Disconnect();
}

void ServerMonitor::AddLog(const QString& message, bool isError) {
    // Set again before each message, so that the line reaches this view even if another list
    // received the log in between.
    TheSettings().LogEchoList = &view_;
    LogMessage(message, isError);
}

// Returns the interval for the next tick. One below 1000 marks the start-up tick: it checks for an
// update, opens the server and returns kUnconnected whether or not that worked. Later ticks
// refresh an active session or try to open one.
int ServerMonitor::Timer1Timer(int interval) {
    if (TheSettings().BusyCount <= 0) return interval;
    BusyScope busy;
    if (interval < 1000) {
        CheckForUpdate(kUpdateProgramName, true);
        OpenServer();
        return timer_interval::kUnconnected;
    }
    if (mSession.active())
        RefreshStatus();
    else
        OpenServer();
    // Asks the session again, because RefreshStatus may just have closed it and OpenServer may
    // have opened it.
    return mSession.active() ? timer_interval::kConnected : timer_interval::kUnconnected;
}

// The order matters: the server's service is put in place before the session connects to it, and
// the transport is configured before that. EnsureService and EnsureAlias log their own failures,
// so one bad service or folder does not end the sequence; an exception from another step skips the
// rest and is logged at the end.
void ServerMonitor::OpenServer() {
    SharedSettings& settings = TheSettings();
    AddLog(QStringLiteral("Checking for correct serices..."));
    BusyScope busy;
    try {
        KillProcessByName(kOtherServerProgramFileName);
        PutServicesUnderAccount(settings);
        EnsureService(kServerServiceName, QStringLiteral("Vantrel Server"), ProgramInExeFolder(kServerProgramFileName));
        CheckForUpdate(kUpdateProgramName, false);
        ConfigureTransport(mTransport, settings, DefaultServerAddress());
        ConnectSession();
        // Needs the open session, as EnsureAlias does nothing without one. The folders are passed
        // by reference and come back with a closing separator.
        EnsureAlias(QStringLiteral("Current"), settings.DataFolder);
        EnsureAlias(QStringLiteral("Sample"), settings.SampleFolder);
        EnsureAlias(QStringLiteral("Backup"), settings.BackupFolder);
        EnsureService(kMonitorServiceName, QStringLiteral("Vantrel Monitor"), ProgramInExeFolder(kMonitorProgramFileName));
        // The month's log first, so that the panel is shown complete as soon as its rows are in.
        LoadLog();
        view_.ClearStatusRows();
        RefreshStatus();
        // The file name is simply appended, which relies on the separator that EnsureAlias has put
        // at the end of DataFolder.
        if (!QFileInfo::exists(settings.DataFolder + QStringLiteral("times.ff2")))
            AddLog(QStringLiteral("No data files found! Click \"Find Data\" or open Vantrel to create new database."), true);
        AddLog(QStringLiteral("Server Started at ") + FormatDateIfSet(QStringLiteral("c"), platform::Now()));
        // Computed after the panel was filled, so the two rows show the new texts from the next
        // refresh on. RefreshStatus reuses them instead of reading the tables again.
        FDatabaseAge.clear();
        FDatabaseSize.clear();
        ComputeDatabaseAgeAndSize();
    } catch (const std::exception& error) {
        AddLog(QStringLiteral("Open Server. ") + QString::fromStdString(error.what()), true);
    }
}

// Opens the session unless it is open and the server answers. A session whose server went away
// (restarted, for one) is closed first, so that it really opens again.
void ServerMonitor::ConnectSession() {
    if (mSession.active()) {
        try {
            // The value is not used; any answer proves that the server is there. active() alone
            // does not, since a session still looks open after its server has gone.
            mSession.GetServerDateTime();
            return;
        } catch (const std::exception&) {
            CloseSessionQuietly();
        }
    }
    // The client opens before the session that runs over it; CloseSessionQuietly closes them in
    // reverse.
    mClient.Open();
    mSession.Open();
    Pause(200);
}

// Two separate try blocks, so that the client is closed even when closing the session raises.
void ServerMonitor::CloseSessionQuietly() {
    try {
        mSession.Close();
    } catch (const std::exception&) {
        // The connection is gone already; nothing is left to close on the server.
    }
    try {
        mClient.Close();
    } catch (const std::exception&) {
    }
}

// Connects without touching services or aliases. Unlike OpenServer it has no catch, so a failure
// reaches the caller.
void ServerMonitor::Connect() {
    ConfigureTransport(mTransport, TheSettings(), DefaultServerAddress());
    ConnectSession();
}

// Takes the chain down from the top: session and client, then the server engine, and the transport
// last.
void ServerMonitor::Disconnect() {
    CloseSessionQuietly();
    mServer.Shutdown();
    mTransport.setEnabled(false);
}

// Brings one service to the state "installed under this name and path, and running". A missing
// service is installed, one with another display name or path is removed and installed anew, and
// one that does not run is started. Errors are logged here and do not reach the caller.
void ServerMonitor::EnsureService(const QString& serviceName, const QString& displayNameBase, const QString& programPath) {
    try {
        // Installing a service whose program is missing would only fail at every start.
        if (!QFileInfo::exists(programPath)) {
            AddLog(QStringLiteral("Service program not found: ") + programPath, true);
            return;
        }
        // The version is part of the display name, so a changed VersionText makes the comparison
        // below fail and the service is installed again.
        const QString display = displayNameBase + QLatin1Char(' ') + TheSettings().VersionText;
        platform::ServiceStatus status;
        QString installedDisplay;
        QString installedPath;
        if (!QueryServiceInfo(serviceName, status, installedDisplay, installedPath)) {
            InstallService(serviceName, display, programPath);
            Pause(500);
            // Read again so that the comparison below sees the new service; with the empty values
            // of the first query it would be removed and installed a second time.
            QueryServiceInfo(serviceName, status, installedDisplay, installedPath);
        }
        if (status.currentState == 0 || installedDisplay != display ||
            installedPath.compare(programPath, Qt::CaseInsensitive) != 0) {
            // While the server is being replaced, a running monitor service could start it again,
            // so the monitor is stopped first. It is not restarted here: OpenServer calls
            // EnsureService for the monitor later.
            const bool isServer = serviceName.compare(kServerServiceName, Qt::CaseInsensitive) == 0;
            if (isServer && IsServiceRunning(kMonitorServiceName))
                StopNamedService(kMonitorServiceName, kMonitorProgramFileName);
            // State 0 means that no service was found, so there is nothing to stop.
            if (status.currentState != 0) StopNamedService(serviceName, QFileInfo(programPath).fileName());
            RemoveService(serviceName);
            if (!InstallService(serviceName, display, programPath)) return;
            Pause(200);
            // A new program path needs its own exception; the check logs its own failures.
            if (isServer) CheckServerFirewall();
            // The old status belongs to the removed service. Left at "running", it would keep the
            // new one from being started.
            QueryServiceRunning(serviceName, status);
        }
        if (status.currentState != platform::service_state::kRunning) {
            StartNamedService(serviceName);
            Pause(300);
        }
    } catch (const std::exception& error) {
        AddLog(QString::fromStdString(error.what()), true);
    }
}

void ServerMonitor::EnsureAlias(const QString& aliasName, QString& folder) {
    if (!mSession.active()) return;
    try {
        // Changes the caller's setting itself, before the folder is created and compared.
        folder = IncludeBackslash(folder);
        if (!QDir().mkpath(folder)) throw std::runtime_error("Unable to create folder " + folder.toStdString());
        if (mSession.IsAlias(aliasName)) {
            // Both paths get their closing separator before the comparison, so that one merely
            // lacking it does not count as different. The alias is modified only when the paths
            // really differ.
            const QString path = IncludeBackslash(mSession.GetAliasPath(aliasName));
            if (path.compare(folder, Qt::CaseInsensitive) != 0) mSession.ModifyAlias(aliasName, aliasName, folder, false);
        } else {
            mSession.AddAlias(aliasName, folder, false);
        }
    } catch (const std::exception& error) {
        AddLog(QString::fromStdString(error.what()), true);
    }
}

void ServerMonitor::ComputeDatabaseAgeAndSize() {
    // Has to run before the size text is built, because it also fills the two record counts. If it
    // fails it returns 0, which DatabaseAgeDays turns into 1, and the age reads "1 days".
    const int days = DatabaseAgeDays(GetDatabaseStartDate(), platform::Now());
    FDatabaseAge = DatabaseAgeText(days);
    FDatabaseSize = DatabaseSizeText(FTimeRecordCount, FLogRecordCount);
}

DateTime ServerMonitor::GetDatabaseStartDate() {
    DateTime result = 0;
    try {
        ReadEarliestDate(QStringLiteral("times"), QStringLiteral("Date"), QStringLiteral("In Date"), FTimeRecordCount, result);
        ReadEarliestDate(QStringLiteral("log"), QStringLiteral("Updated"), QStringLiteral("UpdDate"), FLogRecordCount, result);
    } catch (const std::exception& error) {
        AddLog(QStringLiteral("Database error: ") + QString::fromStdString(error.what()), true);
        // One unreadable table makes the whole result unknown, even when the other has already
        // given a date.
        return 0;
    }
    return result;
}

// The table's record count, and the first date of its index since 1990 when later than `result`.
void ServerMonitor::ReadEarliestDate(const QString& table, const QString& index, const QString& field, qint32& count,
                                     DateTime& result) {
    try {
        mDatabase.setAliasName(QStringLiteral("current"));
        mDatabase.Open();
        mTable.setTableName(table);
        mTable.setIndexName(index);
        mTable.Open();
        // Taken before the range is set, so that the count covers the whole table, including
        // records dated before 1990 or in the future.
        count = static_cast<qint32>(mTable.RecordCount());
        mTable.SetRange({StartOfYear1990()}, {platform::Now()});
        if (!mTable.IsEmpty()) {
            // The range ends at the current time and follows the index chosen above, so this is
            // the first record from 1990 on.
            mTable.First();
            const DateTime date = mTable.FieldByName(field).AsDateTime();
            if (date > result) result = date;
        }
    } catch (...) {
        // Open itself may have raised, hence the check. Table and database are closed before the
        // error goes on to GetDatabaseStartDate, so that the next read starts with both closed.
        if (mTable.active()) mTable.Close();
        mDatabase.Close();
        throw;
    }
    mTable.Close();
    mDatabase.Close();
}

// The discovery waits its whole time for answers, so it runs beside the server questions: the
// rows that need no answer are filled and shown first, and the server list follows.
void ServerMonitor::RefreshStatus() {
    BusyScope busy;
    FServerList.clear();
    // Declared outside the try block on purpose: the destructor of a future from std::async waits
    // for its task. Even after an exception the method does not return while the task still uses
    // this object.
    std::future<QStringList> discovery =
        std::async(std::launch::async, [this] { return mTransport.GetServerNames(options_.discoveryWaitMs); });
    try {
        LoadNextBackup(TheSettings());
        SetMachineRows();
        if (mSession.active()) {
            SetConnectedRows();
            RefillTables();
        }
        ReportNewVersion();
        view_.StatusPanelFilled();
        // Waits for the rest of the discovery time. An exception raised in the task comes out here
        // and is handled like the others.
        FServerList = discovery.get();
        ReportTooManyServers(ServerListText(FServerList, options_.lookup));
    } catch (const std::exception& error) {
        // A server that went away leaves the session looking open; closed, the next tick reopens it.
        if (IsCommunicationError(error)) CloseSessionQuietly();
        AddLog(QString::fromStdString(error.what()), true);
    }
}

// Needs no session, so these rows also appear when the server is stopped, as after ShutdownServer.
void ServerMonitor::SetMachineRows() {
    const SharedSettings& settings = TheSettings();
    view_.SetStatusRow(QStringLiteral("Server Service"), ServiceStatusText(kServerServiceName));
    view_.SetStatusRow(QStringLiteral("Monitor Service"), ServiceStatusText(kMonitorServiceName));
    view_.SetStatusRow(QStringLiteral("Server IP Address"), LocalIPv4Addresses());
    view_.SetStatusRow(QStringLiteral("Server Port"), QString::number(settings.ServerPort));
    view_.SetStatusRow(QStringLiteral("Computer Name"), settings.ComputerName);
    view_.SetStatusRow(QStringLiteral("Windows Version"), settings.WindowsVersionText);
}

void ServerMonitor::SetConnectedRows() {
    SharedSettings& settings = TheSettings();
    // The aliases come first, because the folder rows below show the settings they update.
    AdoptAliasFolder(QStringLiteral("current"), settings.DataFolder);
    AdoptAliasFolder(QStringLiteral("backup"), settings.BackupFolder);
    view_.SetStatusRow(QStringLiteral("Data folder"), settings.DataFolder);
    view_.SetStatusRow(QStringLiteral("Backup folder"), settings.BackupFolder);
    view_.SetStatusRow(QStringLiteral("Next backup time"), FormatDateIfSet(QStringLiteral("c"), settings.NextBackup));
    const db::ServerStatistics statistics = mSession.GetServerStatistics();
    const db::TransportStatistics transport = mSession.GetTransportStatistics(0, 0);
    view_.SetStatusRow(QStringLiteral("Server Status"), ServerStatusText(statistics));
    view_.SetStatusRow(QStringLiteral("Memory"), MemoryText(statistics));
    view_.SetStatusRow(QStringLiteral("Activity"), ActivityText(transport.messageCount, statistics.upTimeSeconds));
    // Both texts are empty until OpenServer has computed them; until then their rows are left out.
    if (!FDatabaseAge.isEmpty()) view_.SetStatusRow(QStringLiteral("Database Age"), FDatabaseAge);
    if (!FDatabaseSize.isEmpty()) view_.SetStatusRow(QStringLiteral("Database Size"), FDatabaseSize);
}

// Every later command works in the folders the server's aliases name. A missing alias keeps the
// folder the program has, rather than leaving it empty.
void ServerMonitor::AdoptAliasFolder(const QString& alias, QString& folder) {
    if (!mSession.IsAlias(alias)) return;
    const QString path = mSession.GetAliasPath(alias);
    if (!path.isEmpty()) folder = IncludeBackslash(path);
}

// Keeps the operator's table selected as long as it still exists. Otherwise the first table is
// chosen, or none when the list is empty.
void ServerMonitor::RefillTables() {
    const QString selected = view_.SelectedTable();
    const QStringList names = mSession.GetTableNames(QStringLiteral("Current"));
    QString toSelect;
    if (!names.isEmpty()) toSelect = names.contains(selected) ? selected : names.front();
    view_.ShowTables(names, toSelect);
}

void ServerMonitor::ReportNewVersion() {
    const SharedSettings& settings = TheSettings();
    // An equal version adds no row.
    if (settings.LatestVersion <= settings.VersionNumber) return;
    view_.SetStatusRow(QStringLiteral("New version ") + FixedText(settings.LatestVersion, 2) + QStringLiteral(" available"),
                       QStringLiteral("Click About button to install."));
}

// A lasting condition is logged once: not again while its line is the last of the list.
void ServerMonitor::ReportTooManyServers(const QString& serverListText) {
    // A single answer is the normal case and reports nothing.
    if (FServerList.size() <= 1) return;
    view_.SetStatusRow(QStringLiteral("ERROR: Too many servers running"), serverListText);
    // The words searched for are part of the message logged below. If only one of the two were
    // reworded, the message would be logged again at each refresh.
    const QString lastLine = view_.LastActivityLine();
    if (lastLine.isEmpty() || !lastLine.contains(QLatin1String("many servers running")))
        AddLog(QStringLiteral("Too many servers running: ") + serverListText, true);
}

void ServerMonitor::LoadLog() {
    // Without a readable log file the lines shown so far stay; an empty file clears them.
    if (std::optional<QStringList> lines = ReadThisMonthsLog(TheSettings())) view_.ShowActivityLines(*lines);
}

bool ServerMonitor::StopServer() {
    AddLog(QStringLiteral("Stopping server."));
    BusyScope busy;
    try {
        // The other forms go before the session is closed. If this raises, the server is left
        // running and the result is false.
        view_.CloseOtherForms();
        return ShutdownServer();
    } catch (const std::exception& error) {
        AddLog(QStringLiteral("Unable to stop server. ") + QString::fromStdString(error.what()), true);
        return false;
    }
}

bool ServerMonitor::ShutdownServer() {
    // This program's own connection is closed before the services are stopped.
    mSession.Close();
    mServer.Shutdown();
    mTransport.setEnabled(false);
    // The monitor service first, so that no watch cycle starts the server again meanwhile.
    const bool monitorStopped = StopIfNotStopped(kMonitorServiceName, kMonitorProgramFileName);
    // Kept in its own variable, so that the server is stopped even when stopping the monitor
    // service failed.
    const bool serverStopped = StopIfNotStopped(kServerServiceName, kServerProgramFileName);
    view_.ClearStatusRows();
    // The session is closed by now, so this fills the panel without the rows and tables that come
    // from the server.
    RefreshStatus();
    return monitorStopped && serverStopped;
}

// Stops the service unless it reads stopped. True when it is stopped afterwards; a service that
// cannot be opened (not installed) counts as stopped when its program in ExeFolder does not run.
bool ServerMonitor::StopIfNotStopped(const QString& serviceName, const QString& programFileName) {
    platform::ServiceStatus status;
    QueryServiceRunning(serviceName, status);
    if (status.currentState == platform::service_state::kStopped) return true;
    const bool stopped = StopNamedService(serviceName, programFileName);
    // status still holds the reading from before the stop. A state other than 0 means the service
    // was found, so the result of the stop stands; with 0 only the list of running programs can
    // tell.
    if (stopped || status.currentState != 0) return stopped;
    return !ProgramRuns(ProgramInExeFolder(programFileName));
}

}  // namespace vantrel::monitor
