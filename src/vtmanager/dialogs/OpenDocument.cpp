/*
 * Passes a target to the desktop, or to a replacement opener, and reports failure with a beep and
 * a notice. The replacement is one process-wide function that ScopedDocumentOpener swaps in and
 * puts back, so nested objects must end in reverse order of creation.
 */
#include "OpenDocument.h"

#include "VTDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QRegularExpression>

#include <utility>

namespace vantrel::monitor {

namespace {

// Created empty on first use; an empty function means the desktop is asked.
DocumentOpener& InstalledOpener() {
    static DocumentOpener opener;
    return opener;
}

bool OpenWithDesktop(const QUrl& url) {
    const DocumentOpener& opener = InstalledOpener();
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

// A scheme of two or more letters: one letter is a drive ("C:\data\").
bool HasUrlScheme(const QString& target) {
    // The plus sign demands a second character before the colon, so "mailto:" matches and "C:"
    // does not.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

}  // namespace

QUrl DocumentUrl(const QString& target) {
    if (HasUrlScheme(target)) return QUrl(target, QUrl::TolerantMode);
    return QUrl::fromLocalFile(target);
}

QString OpenFailureMessage(const QString& target) {
    QString text = QStringLiteral("Unable to open: ");
    if (target.startsWith(QStringLiteral("http:"), Qt::CaseSensitive))
        text = QStringLiteral("Unable to open your web browser: ");
    else if (target.startsWith(QStringLiteral("mailto:"), Qt::CaseSensitive))
        text = QStringLiteral("Unable to open your email client: ");
    return text + QLatin1Char('\r') + target;
}

bool OpenDocument(const QString& target) {
    // The checks come first, so an empty or overlong target never reaches the opener and goes
    // straight to the notice.
    const bool opened = !target.isEmpty() && target.size() <= kMaxDocumentTargetLength &&
                        OpenWithDesktop(DocumentUrl(target));
    if (opened) return true;
    QApplication::beep();
    ShowInfo(OpenFailureMessage(target));
    return false;
}

ScopedDocumentOpener::ScopedDocumentOpener(DocumentOpener opener)
    : previous_(std::exchange(InstalledOpener(), std::move(opener))) {}

ScopedDocumentOpener::~ScopedDocumentOpener() { InstalledOpener() = std::move(previous_); }

}  // namespace vantrel::monitor
