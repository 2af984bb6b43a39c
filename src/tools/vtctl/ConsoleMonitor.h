// The server monitor's work without its window, for vtctl: the lines it logs go to standard
// output as they are written, the status rows are kept in order for printing, and progress is
// shown on the terminal.
#pragma once

#include "vtmanager/maintenance/commands/DatabaseMaintenance.h"
#include "vtmanager/server_monitor/ServerMonitor.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace vantrel::vtctl {

class ConsoleMonitorView : public monitor::ServerMonitorView, public monitor::MaintenanceProgress {
public:
    void ClearStatusRows() override { rows_.clear(); }
    void SetStatusRow(const QString& name, const QString& value) override;
    QString SelectedTable() const override { return {}; }
    void ShowTables(const QStringList&, const QString&) override {}
    QString LastActivityLine() const override { return lastLine_; }
    // The month's log is the window's to show; here only the lines of this run are printed.
    void ShowActivityLines(const QStringList&) override {}
    void CloseOtherForms() override {}
    void AppendLogLine(const QString& line) override;

    void ShowProgress(const QString& what, int percent) override;
    void EndProgress() override {}

    const QList<std::pair<QString, QString>>& rows() const { return rows_; }

private:
    QList<std::pair<QString, QString>> rows_;
    QString lastLine_;
};

// The settings loaded, the log source set, and a ServerMonitor with its maintenance on the
// console view.
class ConsoleMonitor {
public:
    ConsoleMonitor();
    monitor::ServerMonitor& monitor() { return *monitor_; }
    monitor::DatabaseMaintenance& maintenance() { return *maintenance_; }
    ConsoleMonitorView& view() { return view_; }

private:
    ConsoleMonitorView view_;
    std::unique_ptr<monitor::ServerMonitor> monitor_;
    std::unique_ptr<monitor::DatabaseMaintenance> maintenance_;
};

}  // namespace vantrel::vtctl
