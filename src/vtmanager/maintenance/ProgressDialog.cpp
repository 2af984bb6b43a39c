#include "ProgressDialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vantrel::monitor {

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QStringLiteral("Vantrel Server Monitor"));
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(360);
    lblWhat = new QLabel(this);
    lblWhat->setObjectName(QStringLiteral("lblWhat"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(lblWhat);
    layout->addWidget(ProgressBar);
}

void ProgressDialog::ShowProgress(const QString& what, int percent) {
    lblWhat->setText(what);
    ProgressBar->setValue(std::clamp(percent, 0, 100));
    if (!isVisible()) {
        if (parentWidget() != nullptr) move(parentWidget()->geometry().center() - rect().center());
        show();
    }
    // The command runs on the main thread: painting happens here or not at all. Input waits, so
    // no button starts a second command inside this one.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressDialog::EndProgress() { hide(); }

}  // namespace vantrel::monitor
