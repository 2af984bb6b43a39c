/*
 * Prints a document through the shell's print verb for its file type, and builds Notepad's path
 * from the system directory.
 */
#include "../ShellVerbs.h"

#include <windows.h>
#include <shellapi.h>

namespace vantrel::platform {

bool HasShellPrint() { return true; }

bool ShellPrint(const std::filesystem::path& document) {
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"print", document.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; 31, for example, means no associated
    // program.
    return result > 32;
}

std::filesystem::path NotepadPath() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(std::wstring(folder, length)) / L"notepad.exe";
}

}  // namespace vantrel::platform
