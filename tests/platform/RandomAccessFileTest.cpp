// How open files are shared, deleted, replaced and named: decided once in the platform layer and
// the same on Linux and Windows (this program runs on both).
#include "platform/Files.h"
#include "platform/RandomAccessFile.h"
#include "platform/SystemError.h"
#include "platform/Utf8Paths.h"

#include "TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

using vantrel::testing::ReadTextFile;
using vantrel::testing::TestSandbox;
using vantrel::testing::WriteTextFile;

namespace fs = std::filesystem;

struct Opener {
    const char* name;
    FileAccess access;
    bool lockExclusive;
};

const Opener kHolder{"holder", FileAccess::ReadWrite, true};  // how the engine holds a table
const Opener kWriter{"writer", FileAccess::ReadWrite, false};
const Opener kReader{"reader", FileAccess::ReadOnly, false};

std::unique_ptr<RandomAccessFile> OpenAs(const Opener& opener, const fs::path& path) {
    return RandomAccessFile::Open(path, opener.access, FileCreation::OpenExisting, opener.lockExclusive);
}

// Windows' share modes: while a file is held, others may only read it.
TEST(RandomAccessFile, SharingFollowsTheHolder) {
    struct Case {
        Opener first;
        Opener second;
        bool secondOpens;
    };
    const Case cases[] = {
        {kHolder, kReader, true},  {kHolder, kWriter, false}, {kHolder, kHolder, false},
        {kReader, kHolder, true},  {kReader, kReader, true},  {kReader, kWriter, true},
        {kWriter, kHolder, false}, {kWriter, kWriter, true},  {kWriter, kReader, true},
    };
    TestSandbox sandbox;
    const auto path = sandbox.root() / "table.ff2";
    WriteTextFile(path, "contents");
    for (const Case& c : cases) {
        const auto first = OpenAs(c.first, path);
        const std::string what = std::string(c.first.name) + " then " + c.second.name;
        if (c.secondOpens) {
            EXPECT_NO_THROW(OpenAs(c.second, path)) << what;
        } else {
            EXPECT_THROW(OpenAs(c.second, path), SystemError) << what;
        }
    }
    EXPECT_NO_THROW(OpenAs(kHolder, path)) << "every handle was closed";
}

// Windows refuses to delete or rename over a file that is open; so does Linux here, so that
// nothing above this layer works on one system only.
TEST(RandomAccessFile, AnOpenFileIsNeitherDeletedNorReplaced) {
    TestSandbox sandbox;
    const auto table = sandbox.root() / "table.ff2";
    const auto fresh = sandbox.root() / "table.ff2.pack";
    for (const Opener& opener : {kHolder, kWriter, kReader}) {
        WriteTextFile(table, "old");
        WriteTextFile(fresh, "new");
        {
            const auto open = OpenAs(opener, table);
            EXPECT_EQ(EraseFile(table), win_error::kSharingViolation) << opener.name;
            EXPECT_THROW(ReplaceFile(fresh, table), SystemError) << opener.name;
            EXPECT_EQ(ReadTextFile(table), "old") << opener.name;
            EXPECT_TRUE(fs::exists(fresh)) << opener.name;
        }
        {
            const auto open = OpenAs(opener, fresh);  // the file that would take the name
            EXPECT_THROW(ReplaceFile(fresh, table), SystemError) << opener.name;
            EXPECT_EQ(ReadTextFile(table), "old") << opener.name;
        }
        ReplaceFile(fresh, table);
        SyncFolder(sandbox.root());
        EXPECT_EQ(ReadTextFile(table), "new") << opener.name;
        EXPECT_FALSE(fs::exists(fresh)) << opener.name;
        EXPECT_EQ(EraseFile(table), 0) << opener.name;
    }
}

// Flushing a folder is best effort on both systems: it never raises, not even for a folder
// that is gone, and the current folder is meant by an empty path (a bare file name's parent).
TEST(SyncFolder, NeverRaises) {
    TestSandbox sandbox;
    EXPECT_NO_THROW(SyncFolder(sandbox.root()));
    EXPECT_NO_THROW(SyncFolder(fs::path()));
    EXPECT_NO_THROW(SyncFolder(sandbox.root() / "missing"));
}

// Names outside ASCII reach the system whole (wide-character calls on Windows): the file is
// found under its own name, read back, deleted, and a folder of such a name holds files too.
TEST(RandomAccessFile, NamesOutsideAsciiAreKept) {
    TestSandbox sandbox;
    const fs::path folder = sandbox.root() / PathFromUtf8("Zürich Ωμέγα 東京");
    fs::create_directories(folder);
    const fs::path path = folder / PathFromUtf8("Größe €.ff2");
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 250};
    {
        const auto file = RandomAccessFile::Open(path, FileAccess::ReadWrite, FileCreation::CreateNew, true);
        file->WriteAt(0, bytes);
        file->Sync();
        EXPECT_EQ(file->path(), path);
    }
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(folder)) listed.push_back(entry.path().filename());
    ASSERT_EQ(listed, std::vector<fs::path>{path.filename()});
    EXPECT_EQ(Utf8FromPath(listed.front()), "Größe €.ff2");
    EXPECT_EQ(PathFromUtf8(Utf8FromPath(path)), path);
    {
        const auto file = OpenAs(kReader, path);
        std::vector<std::uint8_t> read(8);
        read.resize(file->ReadAt(0, read));
        EXPECT_EQ(read, bytes);
    }
    EXPECT_EQ(EraseFile(path), 0);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vantrel::platform
