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
    temporary += ".tmp." + std::to_string(::getpid());
    const std::string operation = "Unable to write " + path.string() + ".";
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) throw SystemError(operation, errno);
        try {
            WriteAll(fd.get(), contents, operation);
            if (::fsync(fd.get()) != 0) throw SystemError(operation, errno);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw SystemError(operation, error);
    }
}

UniqueFd LockFileExclusive(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) throw SystemError("Unable to open " + path.string() + ".", errno);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw SystemError("Unable to lock " + path.string() + ".", errno);
    }
    return fd;
}

}  // namespace vantrel::platform::posix
