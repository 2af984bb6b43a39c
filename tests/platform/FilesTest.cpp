#include "platform/Files.h"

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
    EXPECT_EQ(EraseFile(plain), win_error::kFileNotFound);
    EXPECT_EQ(EraseFile(readOnly), win_error::kAccessDenied);
    EXPECT_TRUE(std::filesystem::exists(readOnly));
    EXPECT_EQ(EraseFile(sandbox.root()), win_error::kAccessDenied);  // folders are not files
    EXPECT_EQ(EraseFile(sandbox.root() / "missing" / "x.txt"), win_error::kPathNotFound);
    // Writable again, or Windows would keep the file and the sandbox folder.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST(AppendToSharedFile, CreatesThenAppends) {
    TestSandbox sandbox;
    const auto path = sandbox.root() / "log.txt";
    AppendToSharedFile(path, "one\r\n");
    AppendToSharedFile(path, "two\r\n");
    EXPECT_EQ(vantrel::testing::ReadTextFile(path), "one\r\ntwo\r\n");
    EXPECT_THROW(AppendToSharedFile(sandbox.root() / "missing" / "log.txt", "x"), std::runtime_error);
}

}  // namespace
}  // namespace vantrel::platform
