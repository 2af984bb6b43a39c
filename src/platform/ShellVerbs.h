// The Windows shell's verbs for a document that have no portable form: printing through the
// program registered for the file, and Notepad. Elsewhere there is no shell to ask: the callers
// use the desktop's own commands instead. Plain C++, main thread.
#pragma once

#include <filesystem>

namespace vantrel::platform {

// True where the shell prints documents (Windows).
bool HasShellPrint();
// Asks the shell to print `document` ("print" verb, shown normally); true when it accepted.
bool ShellPrint(const std::filesystem::path& document);

// Notepad in the Windows system folder; empty where there is none.
std::filesystem::path NotepadPath();

}  // namespace vantrel::platform
