/*
 * Reads, replaces and locks files through descriptors that UniqueFd closes on every way out,
 * exceptions included. ReplaceFileAtomically fills a temporary file with WriteAll and renames it
 * over the target. It and LockFileExclusive pass their newly opened descriptor to
 * GiveToFolderOwner, which acts only for root. A failed open, read, write or lock raises
 * SystemError with errno, while a failed hand-over passes in silence.
 */
#include "UniqueFd.h"

#include "../SystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace vantrel::platform::posix {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // An empty file gives an empty string instead, so callers can tell it from a missing one.
        if (errno == ENOENT) return std::nullopt;
        throw SystemError("Unable to open " + path.string() + ".", errno);
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return contents;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw SystemError("Unable to read " + path.string() + ".", errno);
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

void WriteAll(int fd, std::string_view bytes, const std::string& operation) {
    while (!bytes.empty()) {
        // A write may take only part: of 10 bytes with 6 taken, the view shrinks to the last 4 and
        // the loop goes on.
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw SystemError(operation, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    auto temporary = path;
    // The temporary file lies beside the target because rename cannot cross file systems. The
    // process id keeps processes apart, but two threads replacing the same path would share one
    // name.
    temporary += ".tmp." + std::to_string(::getpid());
    const std::string operation = "Unable to write " + path.string() + ".";
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) throw SystemError(operation, errno);
        GiveToFolderOwner(fd.get(), temporary);
        try {
            WriteAll(fd.get(), contents, operation);
            // The data must be on disk before the rename, or a crash could leave the new name on
            // an incomplete file.
            if (::fsync(fd.get()) != 0) throw SystemError(operation, errno);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw SystemError(operation, error);
    }
}

namespace {

// The owner and group of the folder that holds `path`, when root acts in a folder that belongs
// to someone else.
std::optional<std::pair<uid_t, gid_t>> ForeignFolderOwner(const std::filesystem::path& path) {
    if (::geteuid() != 0) return std::nullopt;
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path, which means the current folder.
    if (folder.empty()) folder = ".";
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0 || status.st_uid == 0) return std::nullopt;
    return std::make_pair(status.st_uid, status.st_gid);
}

}  // namespace

// The modes are those the hand-over to the account gives (ServiceAccount.h), so that a later
// hand-over finds nothing to change.
void GiveToFolderOwner(int fd, const std::filesystem::path& path) {
    const auto owner = ForeignFolderOwner(path);
    struct stat status{};
    if (!owner || ::fstat(fd, &status) != 0 || ::fchown(fd, owner->first, owner->second) != 0) return;
    // Masking only removes rights: a file made with 0644 ends as 0640, and one made with 0640
    // stays so.
    const int ignored = ::fchmod(fd, status.st_mode & 0740);
    (void)ignored;
}

void GiveFolderToParentOwner(const std::filesystem::path& folder) {
    const auto owner = ForeignFolderOwner(folder);
    if (!owner || ::lchown(folder.c_str(), owner->first, owner->second) != 0) return;
    const int ignored = ::chmod(folder.c_str(), 0750);
    (void)ignored;
}

// Waits without a time limit while another holder has the lock. The file is never truncated here,
// and the lock lasts as long as the returned descriptor stays open.
UniqueFd LockFileExclusive(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640));
    if (!fd) throw SystemError("Unable to open " + path.string() + ".", errno);
    GiveToFolderOwner(fd.get(), path);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw SystemError("Unable to lock " + path.string() + ".", errno);
    }
    return fd;
}

}  // namespace vantrel::platform::posix
