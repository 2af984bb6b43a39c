#include "DesktopCommands.h"

#include "base/PathText.h"
#include "platform/ShellVerbs.h"

#include <QProcess>
#include <QStandardPaths>

namespace vantrel::monitor {
namespace {

// CUPS's lp, where the shell does not print.
QString PrintProgram() { return QStandardPaths::findExecutable(QStringLiteral("lp")); }

}  // namespace

bool HasTextEditor() { return !platform::NotepadPath().empty(); }

// The path goes over as one argument, never through a command interpreter.
bool OpenWithTextEditor(const QString& path) {
    const auto editor = platform::NotepadPath();
    return !editor.empty() && QProcess::startDetached(FromPath(editor), {path});
}

bool CanPrintDocuments() { return platform::HasShellPrint() || !PrintProgram().isEmpty(); }

// "--" ends lp's options, so a file name that begins with "-" stays a file name.
bool PrintDocument(const QString& path) {
    if (platform::HasShellPrint()) return platform::ShellPrint(ToPath(path));
    const QString program = PrintProgram();
    return !program.isEmpty() && QProcess::startDetached(program, {QStringLiteral("--"), path});
}

}  // namespace vantrel::monitor
