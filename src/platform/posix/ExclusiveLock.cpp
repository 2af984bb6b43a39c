#include "../ExclusiveLock.h"

#include "../SystemError.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vantrel::platform {

// flock locks belong to the open file description, so a second open of the same file conflicts
// even inside one process, as LockFileEx does on Windows.
struct ExclusiveLock::Handle {
    posix::UniqueFd fd;
};

std::unique_ptr<ExclusiveLock> ExclusiveLock::TryTake(const std::filesystem::path& lockFile) {
    posix::UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640));
    if (!fd) throw SystemError("Unable to open " + lockFile.string() + ".", errno);
    // The backup lock is taken by root's tools and by the monitor service under its account.
    posix::GiveToFolderOwner(fd.get(), lockFile);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        if (errno != EINTR) throw SystemError("Unable to lock " + lockFile.string() + ".", errno);
    }
    return std::unique_ptr<ExclusiveLock>(new ExclusiveLock(std::make_unique<Handle>(Handle{std::move(fd)})));
}

ExclusiveLock::ExclusiveLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ExclusiveLock::~ExclusiveLock() = default;

}  // namespace vantrel::platform
