#include "../Files.h"

#include "../SystemError.h"
#include "WinText.h"

namespace vantrel::platform {

int EraseFile(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
}

void AppendToSharedFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string operation = "Unable to append to " + win::Narrow(path.wstring()) + ".";
    // FILE_APPEND_DATA makes every write land at the end; sharing lets the other program append
    // at the same moment, and the byte-range lock keeps two lines from interleaving.
    win::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw SystemError(operation, static_cast<int>(GetLastError()));
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        throw SystemError(operation, static_cast<int>(GetLastError()));
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD error = GetLastError();
    UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    if (!ok || written != bytes.size()) throw SystemError(operation, static_cast<int>(error));
}

// CREATE_NEW never opens an existing file, and with FILE_FLAG_OPEN_REPARSE_POINT a link in the
// name's place is not followed either. The file keeps the permissions of its folder, which the
// installation gives to the service's account and administrators.
void CreatePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string operation = "Unable to create " + win::Narrow(path.wstring()) + ".";
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) throw SystemError(operation, static_cast<int>(GetLastError()));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size())
        throw SystemError(operation, static_cast<int>(GetLastError()));
    if (!FlushFileBuffers(file.get())) throw SystemError(operation, static_cast<int>(GetLastError()));
}

}  // namespace vantrel::platform
