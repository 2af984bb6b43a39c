// A file read and written at explicit offsets, with the durability and locking the table engine
// needs: fsync, exclusive ownership between processes, and atomic replacement by rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace vantrel::platform {

enum class FileAccess { ReadOnly, ReadWrite };
enum class FileCreation { OpenExisting, CreateNew, CreateOrTruncate };

class RandomAccessFile {
public:
    // Raises SystemError when the file cannot be opened or created. The last part of `path` is
    // never followed when it is a symbolic link (or on Windows any reparse point): such a name,
    // and anything that is not a regular file, is refused. New files are readable by their owner
    // and group only (0640). CreateNew never opens an existing file or link.
    //
    // Sharing, the same on both systems (Windows' share modes; on Linux byte-range locks that
    // every opener through this class honours): with `lockExclusive` the caller holds the file,
    // and while it does others may open it only for reading; any other open for writing raises
    // SystemError at once (the file is in use), as does `lockExclusive` on a file that another
    // handle has open for writing. A file that is open cannot be deleted (EraseFile gives 32)
    // or replaced (ReplaceFile raises) until every handle is closed.
    static std::unique_ptr<RandomAccessFile> Open(const std::filesystem::path& path, FileAccess access,
                                                  FileCreation creation, bool lockExclusive);

    virtual ~RandomAccessFile() = default;

    // Reads up to buffer.size() bytes at `offset`; returns the count read (short at the end).
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual std::uint64_t Size() = 0;
    virtual void Truncate(std::uint64_t size) = 0;
    virtual void Sync() = 0;  // data and size reach the disk before this returns
    virtual const std::filesystem::path& path() const = 0;
};

// Replaces `target` by `source` in one step (readers see the old file or the new one). Raises
// SystemError when either file is open (see Open), on both systems.
void ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Makes a rename or deletion inside `folder` durable; best effort, never raises.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace vantrel::platform
