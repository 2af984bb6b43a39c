// The small window that follows a pack, backup or archive: what is being worked on and how far.
// Every report lets the program repaint, so the main window never looks frozen meanwhile.
#pragma once

#include "commands/DatabaseMaintenance.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vantrel::monitor {

class ProgressDialog : public QDialog, public MaintenanceProgress {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent);

    void ShowProgress(const QString& what, int percent) override;
    void EndProgress() override;

    QLabel* lblWhat = nullptr;
    QProgressBar* ProgressBar = nullptr;
};

}  // namespace vantrel::monitor
