// File operations whose behaviour the system relies on across processes and platforms.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantrel::platform {

// Windows error codes that EraseFile reports on every platform.
namespace win_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
}  // namespace win_error

// Deletes one file; returns 0 on success, else a Windows error code. Never raises. A read-only
// file (on Linux: one without any write permission bit) is refused with kAccessDenied, as
// Windows refuses to delete a file with the read-only attribute. A file that a RandomAccessFile
// has open is refused with kSharingViolation on both systems.
int EraseFile(const std::filesystem::path& path);

// Appends `bytes` to the file, creating it when missing, with the file opened only for this
// call. Appends from several processes at once never interleave or get lost: each call holds
// an exclusive lock on the file while it writes. Raises SystemError.
void AppendToSharedFile(const std::filesystem::path& path, std::string_view bytes);

// Writes a new file that only its owner may read or write (0600; on Windows it keeps the
// folder's permissions), for a secret such as the access key. Never opens an existing file or
// link: raises SystemError when anything has the name already.
void CreatePrivateFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantrel::platform
