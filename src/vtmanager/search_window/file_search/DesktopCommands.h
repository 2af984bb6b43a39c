// What the desktop offers for a file found by the search, besides opening it (OpenDocument):
// a text editor (Notepad on Windows) and printing (the shell's print verb on Windows, the lp
// command of CUPS elsewhere). Main thread.
#pragma once

#include <QString>

namespace vantrel::monitor {

// True when this computer has a text editor of its own to open a file with; where it has none,
// the desktop's own program for the file stands in (OpenDocument).
bool HasTextEditor();
// Starts the editor on `path`; false when it could not be started.
bool OpenWithTextEditor(const QString& path);

// True when the desktop can print a document.
bool CanPrintDocuments();
// Hands `path` to the printing service; false when it refused.
bool PrintDocument(const QString& path);

}  // namespace vantrel::monitor
