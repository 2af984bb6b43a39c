// ExclusiveLock: a lock that one process on this computer holds at a time, named by a lock file.
// The server monitor and the monitor service take the same one around work that must not run
// twice at once (the backup). The operating system drops it when its owner ends, even by a
// crash, so a stale lock file never blocks anyone: the file itself is only a name.
#pragma once

#include <filesystem>
#include <memory>

namespace vantrel::platform {

class ExclusiveLock {
public:
    // Takes the lock without waiting; nothing when another owner holds it. Creates the lock
    // file when missing. Raises SystemError when the file cannot be opened.
    static std::unique_ptr<ExclusiveLock> TryTake(const std::filesystem::path& lockFile);

    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    struct Handle;
    explicit ExclusiveLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace vantrel::platform
