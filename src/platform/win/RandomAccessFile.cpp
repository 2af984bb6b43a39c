#include "../RandomAccessFile.h"

#include "../SystemError.h"
#include "WinText.h"

// <windows.h> names ReplaceFileW "ReplaceFile"; without this the function below would be defined
// as ReplaceFileW and every portable caller of ReplaceFile would fail to link.
#undef ReplaceFile

namespace vantrel::platform {
namespace {

[[noreturn]] void Fail(const std::string& operation) { throw SystemError(operation, static_cast<int>(GetLastError())); }

class WindowsFile : public RandomAccessFile {
public:
    WindowsFile(HANDLE handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset + done);
            at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
            DWORD count = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
            if (!ReadFile(handle_.get(), buffer.data() + done, want, &count, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                Fail("Unable to read " + Name() + ".");
            }
            if (count == 0) break;
            done += count;
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset + done);
            at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
            DWORD count = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            if (!WriteFile(handle_.get(), bytes.data() + done, want, &count, &at)) Fail("Unable to write " + Name() + ".");
            done += count;
        }
    }

    std::uint64_t Size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_.get(), &size)) Fail("Unable to read the size of " + Name() + ".");
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    void Truncate(std::uint64_t size) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end))
            Fail("Unable to truncate " + Name() + ".");
    }

    void Sync() override {
        if (!FlushFileBuffers(handle_.get())) Fail("Unable to flush " + Name() + ".");
    }

    const std::filesystem::path& path() const override { return path_; }

private:
    std::string Name() const { return win::Narrow(path_.wstring()); }

    win::UniqueHandle handle_;
    std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> RandomAccessFile::Open(const std::filesystem::path& path, FileAccess access,
                                                         FileCreation creation, bool lockExclusive) {
    const DWORD desired = access == FileAccess::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Exclusive ownership is the share mode: while we hold the file others may only read it.
    // Without FILE_SHARE_DELETE nobody deletes, renames or replaces a file that is open.
    const DWORD share = lockExclusive ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD disposition = creation == FileCreation::CreateNew       ? CREATE_NEW
                              : creation == FileCreation::CreateOrTruncate ? CREATE_ALWAYS
                                                                          : OPEN_EXISTING;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself instead of its
    // target; such a name is then refused, as is anything that is not a plain file.
    HANDLE handle = CreateFileW(path.c_str(), desired, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Fail("Unable to open " + win::Narrow(path.wstring()) + ".");
    auto file = std::make_unique<WindowsFile>(handle, path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) Fail("Unable to open " + win::Narrow(path.wstring()) + ".");
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        throw SystemError("Unable to open " + win::Narrow(path.wstring()) + ": it is a link or not a plain file, which is never followed.",
                          ERROR_CANT_ACCESS_FILE);
    return file;
}

void ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Unable to replace " + win::Narrow(target.wstring()) + ".");
}

// A replacement is durable through MOVEFILE_WRITE_THROUGH; a deletion (the journal's) is made
// durable by flushing the folder's handle, which NTFS allows for a folder opened for writing.
// Like fsync of a folder on Linux this is best effort: a system that refuses it loses nothing.
void SyncFolder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(L".") : folder;
    win::UniqueHandle handle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) FlushFileBuffers(handle.get());
}

}  // namespace vantrel::platform
