// Owner of a POSIX file descriptor, and the small file routines the Linux backends share.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::platform::posix {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Whole contents of a file; nothing when it does not exist. Raises SystemError otherwise.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Writes all bytes, retrying short writes and interruptions. Raises SystemError.
void WriteAll(int fd, std::string_view bytes, const std::string& operation);

// Replaces `path` by `contents` so that readers see the old file or the new one, never a part.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view contents);

// A file or folder that root creates in a folder of the services' account goes to that account
// (the folder's owner and group), so that the services can keep writing what the operator's
// tools made, as a file made on Windows inherits its folder's access rights. Anyone else's new
// files keep their owner. Best effort: a failure leaves the file to the next hand-over.
void GiveToFolderOwner(int fd, const std::filesystem::path& path);
void GiveFolderToParentOwner(const std::filesystem::path& folder);

// Opens (creating) `path` and holds an exclusive advisory lock on it until the owner closes.
UniqueFd LockFileExclusive(const std::filesystem::path& path);

}  // namespace vantrel::platform::posix
