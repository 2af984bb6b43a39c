// TEMPORARY stand-in until the timed dialogs land.
#pragma once
#include <QMessageBox>
#include <QString>
namespace vantrel::monitor {
inline void ShowInfo(const QString& message) { QMessageBox::information(nullptr, QStringLiteral("Information"), message); }
inline bool Confirm(const QString& question, bool = false) {
    return QMessageBox::question(nullptr, QStringLiteral("Confirm"), question) == QMessageBox::Yes;
}
}  // namespace vantrel::monitor
