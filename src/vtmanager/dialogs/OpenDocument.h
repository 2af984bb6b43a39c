// OpenDocument: hands a file, a folder, or a web or mail address to the desktop, which opens it
// with the program the user chose for it. Main thread only: on failure it beeps and shows a
// notice (ShowInfo), which runs a modal loop.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vantrel::monitor {

inline constexpr qsizetype kMaxDocumentTargetLength = 1023;

// The address the desktop is asked to open: an address with a scheme ("http:", "mailto:") as it
// is, anything else as a local file or folder.
QUrl DocumentUrl(const QString& target);

// The notice shown when the target cannot be opened. The prefix test is exact, letter case
// included: "http:" names the web browser, "mailto:" the email client; a carriage return
// separates the text from the target.
QString OpenFailureMessage(const QString& target);

// True when the desktop opened the target. A target longer than kMaxDocumentTargetLength is
// refused rather than cut short, since a shortened path could open another document.
bool OpenDocument(const QString& target);

// Replaces the desktop for the lifetime of the object, so tests open nothing real.
using DocumentOpener = std::function<bool(const QUrl&)>;
class ScopedDocumentOpener {
public:
    explicit ScopedDocumentOpener(DocumentOpener opener);
    ~ScopedDocumentOpener();
    ScopedDocumentOpener(const ScopedDocumentOpener&) = delete;
    ScopedDocumentOpener& operator=(const ScopedDocumentOpener&) = delete;

private:
    DocumentOpener previous_;
};

}  // namespace vantrel::monitor
