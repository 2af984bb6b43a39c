/*
 * Resolves shell folders, the product's folder and the running program's location; when a sandbox
 * folder is set, the first two move below it while the program's own path stays real.
 */
#include "../Folders.h"

#include "../Sandbox.h"
#include "../SystemError.h"
#include "WinText.h"

#include <shlobj.h>

namespace vantrel::platform {

std::optional<std::filesystem::path> SpecialFolderPath(int csidl) {
    // The system folder is exempt and resolves to the real one even under a sandbox.
    if (auto sandbox = SandboxFolder(); sandbox && csidl != special_folder::kSystem) {
        if (csidl == special_folder::kCommonAppData) return *sandbox / "appdata";
        return *sandbox / "special" / std::to_string(csidl);
    }
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::nullopt;
    return std::filesystem::path(buffer);
}

std::filesystem::path ProductFolder() {
    if (auto sandbox = SandboxFolder()) return *sandbox / "vantrel";
    return L"c:\\vantrel";
}

std::filesystem::path ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw SystemError("Unable to find the running program.", static_cast<int>(GetLastError()));
        // A path that fits gives a length without its terminator, so below the buffer size; a
        // truncated one gives the full size, and the buffer grows from 260 to 520 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path ExecutableFolder() { return ExecutablePath().parent_path(); }

}  // namespace vantrel::platform
