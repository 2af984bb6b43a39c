// The "My Cloud Backups" window: the ZIP files of the backup folder and of the cloud account side
// by side, newest first, with the upload, the download and the refresh, and a progress bar that
// follows each transfer. It shows what its CloudBackups returns; the work lives there. The local
// list's context menu offers "Restore" when the opener gives a restore hook. Main thread only.
#pragma once

#include "cloud_backups/CloudBackups.h"

#include <QDialog>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vantrel::monitor {

// Restores the backup ZIP at the path (stopping and starting the server itself).
using RestoreHook = std::function<void(const QString& zipPath)>;

class TFtpFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFtpFrm(CloudLogin login, QWidget* parent = nullptr);
    ~TFtpFrm() override;

    // Without a hook the local list's "Restore" item stays hidden.
    void SetRestoreHook(RestoreHook hook) { restoreHook_ = std::move(hook); }
    CloudBackups& backups() { return backups_; }

    // The rows of a list as shown, top to bottom.
    static std::vector<BackupFile> Rows(const QTableWidget& view);

    // Components, by the names the tests use.
    QFrame* toppanel = nullptr;
    QPushButton* SendBut = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* GetBut = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Panel4 = nullptr;
    QTableWidget* LocalView = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Panel5 = nullptr;
    QTableWidget* FilesList = nullptr;
    QProgressBar* Progress = nullptr;
    QMenu* LocalMenu = nullptr;
    QAction* RestoreItem = nullptr;

public slots:
    void ConnectButClick();
    void SendButClick();
    void GetButClick();
    void RestoreItemClick();

protected:
    void done(int result) override;

private:
    void BuildTopPanel();
    QFrame* BuildListPanel(const QString& name, const QString& caption, QLabel*& header, QTableWidget*& view);
    void FillLocalView();
    void FillCloudView();
    void UpdateLocalMenu();
    void ShowProgress(double fraction);
    void EndProgress();

    CloudBackups backups_;
    RestoreHook restoreHook_;
};

// Creates the window for the login, fills both lists (ConnectButClick), shows it modally and
// frees it when it closes.
void OpenCloudWindow(const CloudLogin& login, const RestoreHook& restoreHook = {}, QWidget* parent = nullptr);

}  // namespace vantrel::monitor
