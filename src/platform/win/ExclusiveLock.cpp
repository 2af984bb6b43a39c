/*
 * Takes an exclusive lock on a file, creating the file if needed, without waiting; the returned
 * object owns the handle, so the lock lasts as long as that object.
 */
#include "../ExclusiveLock.h"

#include "../SystemError.h"
#include "WinText.h"

namespace vantrel::platform {

// A byte-range lock on the whole file; closing the handle (also when the process ends) releases
// it. Other handles, in this process or another, cannot take it meanwhile.
struct ExclusiveLock::Handle {
    explicit Handle(HANDLE opened) : file(opened) {}
    ~Handle() { CloseHandle(file); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE file;
};

std::unique_ptr<ExclusiveLock> ExclusiveLock::TryTake(const std::filesystem::path& lockFile) {
    // Full sharing lets a second contender open the file too, so that contention shows up at
    // LockFileEx as a null result and not here as a sharing violation, which would throw.
    const HANDLE opened = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) throw SystemError("Unable to open " + win::Narrow(lockFile.wstring()) + ".", static_cast<int>(GetLastError()));
    // Owned before the lock attempt, so that the null return and the throw below both close the
    // handle.
    auto handle = std::make_unique<Handle>(opened);
    OVERLAPPED whole{};
    if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
        throw SystemError("Unable to lock " + win::Narrow(lockFile.wstring()) + ".", static_cast<int>(error));
    }
    return std::unique_ptr<ExclusiveLock>(new ExclusiveLock(std::move(handle)));
}

ExclusiveLock::ExclusiveLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here because deleting a Handle needs its full definition.
ExclusiveLock::~ExclusiveLock() = default;

}  // namespace vantrel::platform
