#include "DesktopCommands.h"

#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace vantrel::monitor {

#ifdef Q_OS_WIN

namespace {
QString NotepadPath() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return QString::fromWCharArray(folder, static_cast<int>(length)) + QStringLiteral("\\notepad.exe");
}
}  // namespace

bool HasTextEditor() { return true; }

// The path goes over as one argument, quoted by QProcess, never through a shell.
bool OpenWithTextEditor(const QString& path) { return QProcess::startDetached(NotepadPath(), {path}); }

bool CanPrintDocuments() { return true; }

bool PrintDocument(const QString& path) {
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", reinterpret_cast<LPCWSTR>(path.utf16()),
                                                                nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

#else

namespace {
QString PrintProgram() { return QStandardPaths::findExecutable(QStringLiteral("lp")); }
}  // namespace

bool HasTextEditor() { return false; }
bool OpenWithTextEditor(const QString&) { return false; }

bool CanPrintDocuments() { return !PrintProgram().isEmpty(); }

// "--" ends lp's options, so a file name that begins with "-" stays a file name.
bool PrintDocument(const QString& path) {
    const QString program = PrintProgram();
    return !program.isEmpty() && QProcess::startDetached(program, {QStringLiteral("--"), path});
}

#endif

}  // namespace vantrel::monitor
