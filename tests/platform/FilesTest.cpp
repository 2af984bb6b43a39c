/*
 * Exercises the file helpers on real files inside a sandbox folder made anew in each test. Erasing
 * reports its outcome as a Windows error code, with 0 for success, while creating a private file
 * and appending to a shared one raise an exception on failure. After a refused call the tests also
 * look at the disk, because existing content has to survive it.
 */
#include "platform/Files.h"
#include "platform/SystemError.h"

#include "TestSandbox.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

using vantrel::testing::TestSandbox;
using vantrel::testing::WriteTextFile;

TEST(EraseFile, ReportsWindowsCodes) {
    TestSandbox sandbox;
    const auto plain = sandbox.root() / "plain.txt";
    const auto readOnly = sandbox.root() / "readonly.txt";
    WriteTextFile(plain, "x");
    WriteTextFile(readOnly, "x");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);

    EXPECT_EQ(EraseFile(plain), 0);
    EXPECT_FALSE(std::filesystem::exists(plain));
    // The same path again: the folder is there but the file is gone, which has a different code
    // from the missing folder further down.
    EXPECT_EQ(EraseFile(plain), win_error::kFileNotFound);
    EXPECT_EQ(EraseFile(readOnly), win_error::kAccessDenied);
    EXPECT_TRUE(std::filesystem::exists(readOnly));
    EXPECT_EQ(EraseFile(sandbox.root()), win_error::kAccessDenied);  // folders are not files
    EXPECT_EQ(EraseFile(sandbox.root() / "missing" / "x.txt"), win_error::kPathNotFound);
    // Writable again, or Windows would keep the file and the sandbox folder.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// A secret's file: written whole, readable by its owner only, never over an existing file and
// never through a link; no draft is left behind.
TEST(CreatePrivateFile, WritesANewFileForItsOwnerOnly) {
    namespace fs = std::filesystem;
    TestSandbox sandbox;
    const auto key = sandbox.root() / "access.key";
    CreatePrivateFile(key, "secret\n");
    EXPECT_EQ(testing::ReadTextFile(key), "secret\n");
    EXPECT_THROW(CreatePrivateFile(key, "other\n"), SystemError);
    // The refusal alone is not enough; the first content must still be there, neither emptied nor
    // replaced.
    EXPECT_EQ(testing::ReadTextFile(key), "secret\n");
#ifndef _WIN32
    // The mask leaves just the read, write and execute bits, so the comparison demands exactly
    // 0600.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto target = sandbox.root() / "target";
    WriteTextFile(target, "mine");
    // One link points to an existing file, the other to nothing. The dangling one matters because
    // an existence check follows links and would report the name as free, and a plain open for
    // writing would then create the file nowhere.
    for (const char* name : {"link.key", "dangling.key"}) {
        fs::create_symlink(name == std::string("link.key") ? target : sandbox.root() / "nowhere", sandbox.root() / name);
        EXPECT_THROW(CreatePrivateFile(sandbox.root() / name, "x"), SystemError) << name;
    }
    EXPECT_EQ(testing::ReadTextFile(target), "mine");
    EXPECT_FALSE(fs::exists(sandbox.root() / "nowhere"));
#endif
    // Runs after the successful call and the refused ones, so a draft left by either would be
    // found.
    for (const auto& entry : fs::directory_iterator(sandbox.root()))
        EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
}

TEST(AppendToSharedFile, CreatesThenAppends) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "log.txt";
    AppendToSharedFile(path, "one\r\n");
    AppendToSharedFile(path, "two\r\n");
    // Both line ends come from the caller and must arrive byte for byte, with nothing added
    // between the two pieces.
    EXPECT_EQ(vantrel::testing::ReadTextFile(path), "one\r\ntwo\r\n");
    // The file is created when absent, but its folder is not.
    EXPECT_THROW(AppendToSharedFile(sandbox.root() / "missing" / "log.txt", "x"), std::runtime_error);
}

}  // namespace
}  // namespace vantrel::platform
