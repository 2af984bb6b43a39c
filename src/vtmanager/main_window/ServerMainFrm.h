// The server monitor's main window: the command buttons on the left, the status panel and the
// activity list on the right, and the timer that keeps the server checked. It shows what its
// ServerMonitor reports and hands the buttons to it; the work itself lives there.
#pragma once

#include "vtmanager/maintenance/commands/DatabaseMaintenance.h"
#include "vtmanager/server_monitor/ServerMonitor.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace vantrel::monitor {
class ProgressDialog;
}

namespace vantrel::monitor {

class TvtServerMainForm : public QWidget, public ServerMonitorView {
    Q_OBJECT
public:
    explicit TvtServerMainForm(ServerMonitorOptions options = {}, QWidget* parent = nullptr);
    ~TvtServerMainForm() override;

    ServerMonitor& monitor() { return monitor_; }
    DatabaseMaintenance& maintenance() { return maintenance_; }

    // ServerMonitorView
    void ClearStatusRows() override;
    void SetStatusRow(const QString& name, const QString& value) override;
    QString SelectedTable() const override;
    void ShowTables(const QStringList& names, const QString& selected) override;
    QString LastActivityLine() const override;
    void ShowActivityLines(const QStringList& lines) override;
    void CloseOtherForms() override;
    void StatusPanelFilled() override;
    void AppendLogLine(const QString& line) override;

    // The rows of the status panel as name and value, top to bottom.
    QList<std::pair<QString, QString>> StatusRows() const;
    // Brings the window to the front, as a second start of the program asks.
    void BringToFront();
    // Called once, when the panel is first filled from a connected server.
    void SetFirstPanelHandler(std::function<void()> handler) { firstPanelHandler_ = std::move(handler); }

    // Components, by the names the commands and the tests use.
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* btnRestart = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnPack = nullptr;
    QPushButton* btnRepair = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnArchive = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnCloudSync = nullptr;
    QPushButton* firewallBtn = nullptr;
    QPushButton* btnOpenLog = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbTables = nullptr;
    QPushButton* btnViewTable = nullptr;
    QPushButton* btnAbout = nullptr;
    QTableWidget* vlServer = nullptr;
    QListWidget* mLog = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void Timer1Timer();
    void btnStartClick();
    void btnStopClick();
    void btnRestartClick();
    void btnPackClick();
    void btnBackupClick();
    void btnArchiveClick();
    void firewallBtnClick();
    void btnRepairClick();
    void btnCloudSyncClick();
    void btnAboutClick();
    void btnOpenLogClick();
    void LookDataBtnClick();
    void mLogDblClick();
    void cbTablesChange();
    void btnViewTableClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void BuildButtonPanel();
    void BuildStatusPanel();
    QPushButton* AddButton(const QString& name, const QString& caption);

    ServerMonitor monitor_;
    ProgressDialog* progress_ = nullptr;
    DatabaseMaintenance maintenance_;
    std::function<void()> firstPanelHandler_;
};

}  // namespace vantrel::monitor
