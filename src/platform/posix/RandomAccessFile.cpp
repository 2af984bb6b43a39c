#include "../RandomAccessFile.h"

#include "../SystemError.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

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
    if (lockExclusive && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw SystemError("Unable to open " + path.string() + " because another program uses it.", error);
    }
    return std::make_unique<PosixFile>(std::move(fd), path);
}

void ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0)
        throw SystemError("Unable to replace " + target.string() + ".", errno);
}

void SyncFolder(const std::filesystem::path& folder) {
    posix::UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace vantrel::platform
