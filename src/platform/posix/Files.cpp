#include "../Files.h"

#include "../SystemError.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel::platform {
namespace {

int WindowsCodeFor(int error) {
    switch (error) {
        case ENOENT: return win_error::kFileNotFound;
        case ENOTDIR: return win_error::kPathNotFound;
        case EBUSY:
        case ETXTBSY: return win_error::kSharingViolation;
        default: return win_error::kAccessDenied;
    }
}

bool HasNoWritePermission(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Windows tells a missing folder (3) from a missing file in an existing folder (2).
int MissingCode(const std::filesystem::path& path) {
    struct stat folder{};
    const auto parent = path.parent_path();
    const bool folderExists = parent.empty() || (::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode));
    return folderExists ? win_error::kFileNotFound : win_error::kPathNotFound;
}

}  // namespace

int EraseFile(const std::filesystem::path& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? MissingCode(path) : WindowsCodeFor(errno);
    if (S_ISDIR(status.st_mode)) return win_error::kAccessDenied;
    if (S_ISREG(status.st_mode) && HasNoWritePermission(status)) return win_error::kAccessDenied;
    if (::unlink(path.c_str()) != 0) return WindowsCodeFor(errno);
    return 0;
}

void AppendToSharedFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string operation = "Unable to append to " + path.string() + ".";
    posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
    if (!fd) throw SystemError(operation, errno);
    posix::GiveToFolderOwner(fd.get(), path);
    // O_APPEND places every write at the end; the lock keeps a write that the kernel splits
    // (a full disk, a signal) from being interleaved with another process's line.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw SystemError(operation, errno);
    }
    posix::WriteAll(fd.get(), bytes, operation);
}

// Written whole under a name of its own first, then linked to its name: a reader never sees
// the file half written, and link() never replaces anything that has the name.
void CreatePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string operation = "Unable to create " + path.string() + ".";
    const std::string draft = path.string() + ".new" + std::to_string(::getpid());
    posix::UniqueFd fd(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw SystemError(operation, errno);
    posix::GiveToFolderOwner(fd.get(), draft);
    int error = 0;
    try {
        posix::WriteAll(fd.get(), bytes, operation);
        if (::fsync(fd.get()) != 0 || ::link(draft.c_str(), path.c_str()) != 0) error = errno;
    } catch (...) {
        ::unlink(draft.c_str());
        throw;
    }
    ::unlink(draft.c_str());
    if (error != 0) throw SystemError(operation, error);
}

}  // namespace vantrel::platform
