// The repair window: the operator verifies or repairs every table file of the data folder and
// watches the log grow line by line. It shows what its RepairRun reports and hands the buttons
// to it; the run over the files lives there. Main thread only.
#pragma once

#include "repair_run/RepairRun.h"

#include <QDialog>
#include <QStringList>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vantrel::monitor {

class TfrmMain : public QDialog, public RepairRunView {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    RepairRun& run() { return run_; }
    // The log memo's lines, top to bottom.
    QStringList LogLines() const;

    // RepairRunView
    void LogLine(const QString& line) override;
    void EngineProgress(std::uint64_t position, std::uint64_t total) override;
    void EngineComplete() override;
    void SetStartButtonsEnabled(bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void HandlePendingEvents() override;
    void ShowNotice(const QString& message) override;
    void ShowError(const QString& message) override;
    bool ConfirmYes(const QString& question) override;

    // Components, by the names the tests use.
    QFrame* pnlTop = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* SelFolder = nullptr;
    QLabel* lFileCount = nullptr;
    QPushButton* butRepair = nullptr;
    QPushButton* butVerify = nullptr;
    QPushButton* Exitbut = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

public slots:
    void mnuFileVerifyClick();
    void mnuFileRepairClick();
    void ExitbutClick();

private:
    void BuildTopPanel();
    QPushButton* AddSpeedButton(const QString& name, const QString& caption, int left);
    void FormCreate();

    RepairRun run_;
};

// Creates the repair window, shows it modally and frees it when it closes; returns the
// dialog's result. The database server must not be using the table files meanwhile.
int ShowRepairWindow(QWidget* parent = nullptr);

}  // namespace vantrel::monitor
