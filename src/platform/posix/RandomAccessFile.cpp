#include "../RandomAccessFile.h"

#include "../SystemError.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace vantrel::platform {
namespace {

class PosixFile : public RandomAccessFile {
public:
    PosixFile(posix::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t count = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done,
                                          static_cast<off_t>(offset + done));
            if (count == 0) break;
            if (count < 0) {
                if (errno == EINTR) continue;
                throw SystemError("Unable to read " + path_.string() + ".", errno);
            }
            done += static_cast<std::size_t>(count);
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(offset + done));
            if (count < 0) {
                if (errno == EINTR) continue;
                throw SystemError("Unable to write " + path_.string() + ".", errno);
            }
            done += static_cast<std::size_t>(count);
        }
    }

    std::uint64_t Size() override {
        struct stat status{};
        if (::fstat(fd_.get(), &status) != 0) throw SystemError("Unable to read the size of " + path_.string() + ".", errno);
        return static_cast<std::uint64_t>(status.st_size);
    }

    void Truncate(std::uint64_t size) override {
        if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)
            throw SystemError("Unable to truncate " + path_.string() + ".", errno);
    }

    void Sync() override {
        if (::fdatasync(fd_.get()) != 0) throw SystemError("Unable to flush " + path_.string() + ".", errno);
    }

    const std::filesystem::path& path() const override { return path_; }

private:
    posix::UniqueFd fd_;
    std::filesystem::path path_;
};

// O_NOFOLLOW: a name whose last part is a symbolic link is refused, so that nobody who can
// write into a table's folder makes the engine read or write another file through a link.
// O_NONBLOCK keeps the open of a FIFO from waiting; anything but a regular file is refused.
int OpenFlags(FileAccess access, FileCreation creation) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (access == FileAccess::ReadOnly ? O_RDONLY : O_RDWR);
    if (creation == FileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
    if (creation == FileCreation::CreateOrTruncate) flags |= O_CREAT | O_TRUNC;
    return flags;
}

// Readable by the owner (the service's account) and its group (administrators) only; the
// process's umask may narrow it further.
constexpr mode_t kNewFileMode = 0640;

// Windows' share modes, modelled with open-file-description byte locks (which, unlike flock,
// can be shared on one byte and exclusive on another): every opener holds the "open" byte
// shared; the holder of a table (lockExclusive) holds the "writer" byte exclusively, and any
// other opener for writing holds it shared. So readers come and go beside the holder, a second
// writer is refused, and nobody deletes or replaces a file that anyone has open (the probe
// wants both bytes exclusively). The locks go with the last descriptor of the open.
constexpr off_t kWriterByte = 0;
constexpr off_t kOpenByte = 1;

bool TryLock(int fd, short type, off_t start, off_t length) {
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EACCES) errno = EWOULDBLOCK;  // POSIX allows either for a conflicting lock
        if (errno != EINTR) return false;
    }
    return true;
}

// A reader that holds a file (lockExclusive on a read-only open, as a check before a repair)
// cannot take an exclusive lock through a descriptor without write access; its shared lock on
// the writer byte does the same work: it fails while a holder writes, and keeps the next
// holder out while it lasts.
bool TakeShareLocks(int fd, FileAccess access, bool lockExclusive) {
    if (!TryLock(fd, F_RDLCK, kOpenByte, 1)) return false;
    if (lockExclusive) return TryLock(fd, access == FileAccess::ReadOnly ? F_RDLCK : F_WRLCK, kWriterByte, 1);
    return access == FileAccess::ReadOnly || TryLock(fd, F_RDLCK, kWriterByte, 1);
}

}  // namespace

namespace posix {

// Asks whether both bytes could be locked exclusively, without taking them (so reading rights
// suffice, and a read-only file is probed too).
bool IsOpenElsewhere(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;  // what cannot be opened is not held through this layer either
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kWriterByte;
    range.l_len = 2;
    if (::fcntl(fd.get(), F_OFD_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
}

}  // namespace posix

std::unique_ptr<RandomAccessFile> RandomAccessFile::Open(const std::filesystem::path& path, FileAccess access,
                                                         FileCreation creation, bool lockExclusive) {
    posix::UniqueFd fd(::open(path.c_str(), OpenFlags(access, creation), kNewFileMode));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP) throw SystemError("Unable to open " + path.string() + ": it is a symbolic link, which is never followed.", error);
        throw SystemError("Unable to open " + path.string() + ".", error);
    }
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) throw SystemError("Unable to open " + path.string() + ".", errno);
    if (!S_ISREG(status.st_mode)) throw SystemError("Unable to open " + path.string() + ": it is not a regular file.", EINVAL);
    if (creation != FileCreation::OpenExisting) posix::GiveToFolderOwner(fd.get(), path);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (!TakeShareLocks(fd.get(), access, lockExclusive))
        throw SystemError("Unable to open " + path.string() + " because another program uses it.", errno);
    return std::make_unique<PosixFile>(std::move(fd), path);
}

void ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    // As on Windows, neither file may be open: a handle would keep reading the replaced file.
    for (const auto* held : {&source, &target})
        if (posix::IsOpenElsewhere(*held))
            throw SystemError("Unable to replace " + target.string() + " because another program uses " + held->string() + ".", EBUSY);
    if (::rename(source.c_str(), target.c_str()) != 0)
        throw SystemError("Unable to replace " + target.string() + ".", errno);
}

void SyncFolder(const std::filesystem::path& folder) {
    posix::UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace vantrel::platform
