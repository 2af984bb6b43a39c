// The work behind the server monitor's main window: the start-up check that keeps the database
// server service and the monitor service installed as this version expects and running, the
// connection to the server and its aliases, the status panel, and the stop and restart of the
// server. The window owns one ServerMonitor and shows what it reports through ServerMonitorView;
// tests drive it with a view of their own. Main thread only: every operation blocks until done.
#pragma once

#include "ServerListText.h"

#include "base/EventLog.h"
#include "base/Settings.h"

#include "dbclient/Client.h"
#include "dbclient/Database.h"
#include "dbclient/LegacyTransport.h"
#include "dbclient/RemoteServerEngine.h"
#include "dbclient/Session.h"
#include "dbclient/Table.h"

#include <QString>
#include <QStringList>

namespace vantrel::monitor {

// What the window shows. Log lines arrive through LogEchoSink::AppendLogLine.
class ServerMonitorView : public LogEchoSink {
public:
    // The status panel: rows are set by name; a new name adds a row at the end.
    virtual void ClearStatusRows() = 0;
    virtual void SetStatusRow(const QString& name, const QString& value) = 0;

    // The table list: the selected name (empty when none), and a new list with its selection.
    virtual QString SelectedTable() const = 0;
    virtual void ShowTables(const QStringList& names, const QString& selected) = 0;

    // The activity list: its last line (empty when it has none), and a new set of lines.
    virtual QString LastActivityLine() const = 0;
    virtual void ShowActivityLines(const QStringList& lines) = 0;

    // Asks every window of the program but the main window to close.
    virtual void CloseOtherForms() = 0;

    // Every row that needs no discovery answer is set; the window paints them now, while the
    // refresh waits for the answers.
    virtual void StatusPanelFilled() {}
};

struct ServerMonitorOptions {
    int discoveryWaitMs = db::TffLegacyTransport::kDiscoveryWaitMs;
    ReverseLookup lookup = LookupHostName;
};

// The timer's intervals: the first tick, while unconnected, while connected.
namespace timer_interval {
inline constexpr int kFirstTick = 200;
inline constexpr int kUnconnected = 2000;
inline constexpr int kConnected = 10000;
}  // namespace timer_interval

class ServerMonitor {
public:
    explicit ServerMonitor(ServerMonitorView& view, ServerMonitorOptions options = {});
    ~ServerMonitor();
    ServerMonitor(const ServerMonitor&) = delete;
    ServerMonitor& operator=(const ServerMonitor&) = delete;

    // Logs a line and echoes it to the activity list.
    void AddLog(const QString& message, bool isError = false);

    // One tick of the window's timer at `interval` ms; returns the interval for the next tick.
    // Does nothing while BusyCount is 0 or less.
    int Timer1Timer(int interval);

    // Never raise: every failure becomes an error line.
    void OpenServer();
    void EnsureService(const QString& serviceName, const QString& displayNameBase, const QString& programPath);
    void EnsureAlias(const QString& aliasName, QString& folder);
    DateTime GetDatabaseStartDate();
    void RefreshStatus();
    void LoadLog();

    // Closes the other windows, disconnects and stops the monitor service, then the server
    // service. True when neither runs afterwards (a service that is not installed does not run);
    // commands that need the table files go on only then.
    bool StopServer();
    // The disconnect and the two stops of StopServer; raises. Returns the same verdict.
    bool ShutdownServer();

    // Closes the connection, for the window's closing.
    void Disconnect();

    // Connects to this computer's server without touching the services or the aliases (vtctl's
    // status and pack); raises when no server answers or the server service does not run.
    void Connect();
    // The figures that take a scan of the tables, set into FDatabaseAge and FDatabaseSize.
    void ComputeDatabaseAgeAndSize();

    bool SessionActive() const { return mSession.active(); }
    const QString& DatabaseAge() const { return FDatabaseAge; }
    const QString& DatabaseSize() const { return FDatabaseSize; }
    const QStringList& ServerList() const { return FServerList; }

    // The main window's components that the maintenance commands work through.
    ServerMonitorView& view() { return view_; }
    db::TffDatabase& database() { return mDatabase; }
    db::TffTable& table() { return mTable; }

private:
    // False, with an error line and the panel's unconnected rows, when the server service does
    // not run: then nothing is connected to, whoever holds the port.
    bool OwnServerRuns();
    void ConnectSession();
    void CloseSessionQuietly();
    void ReadEarliestDate(const QString& table, const QString& index, const QString& field, qint32& count,
                          DateTime& result);
    void SetMachineRows();
    void SetConnectedRows();
    void AdoptAliasFolder(const QString& alias, QString& folder);
    void RefillTables();
    void ReportNewVersion();
    void ReportTooManyServers(const QString& serverListText);
    bool StopIfNotStopped(const QString& serviceName, const QString& programFileName);

    ServerMonitorView& view_;
    ServerMonitorOptions options_;

    db::TffLegacyTransport mTransport;
    db::TFFRemoteServerEngine mServer;
    db::TffClient mClient;
    db::TffSession mSession;
    db::TffDatabase mDatabase;
    db::TffTable mTable;

    QString FDatabaseAge;
    QString FDatabaseSize;
    qint32 FTimeRecordCount = 0;
    qint32 FLogRecordCount = 0;
    QStringList FServerList;
};

}  // namespace vantrel::monitor
