// Handing the product's folders to the services' account (Linux, as root). "nobody" stands for
// the account: every Debian system has it.
#ifndef _WIN32
#include "platform/Files.h"
#include "platform/RandomAccessFile.h"
#include "platform/ServiceAccount.h"

#include "TestSandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::TestSandbox;
using vantrel::testing::WriteTextFile;

constexpr char kAccount[] = "nobody";

// What a handover may change about an entry: its owner and its permission bits, compared together.
struct Owner {
    uid_t uid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

// Lets a failed comparison print the mode in octal, as it is written in the tests. The stream
// keeps its base, so it is set back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Owner& owner) {
    return out << "uid " << owner.uid << " mode " << std::oct << owner.mode << std::dec;
}

// Uses lstat, so a symbolic link reports its own owner and not its target's. The mask drops the
// file type and keeps the permission bits; a missing path gives uid -1, which matches neither root
// nor the account.
Owner OwnerOf(const fs::path& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return {static_cast<uid_t>(-1), 0};
    return {status.st_uid, status.st_mode & 07777};
}

class HandToAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so account_ is set whenever a
        // body runs.
        if (::geteuid() != 0) GTEST_SKIP() << "only root changes owners";
        const passwd* entry = ::getpwnam(kAccount);
        if (entry == nullptr) GTEST_SKIP() << "no account " << kAccount;
        account_ = entry->pw_uid;
        fs::create_directories(folder_ / "Server");
        WriteTextFile(folder_ / "times.ff2", "table");
        // Modes are set explicitly, since the umask would otherwise decide them.
        fs::permissions(folder_ / "times.ff2", fs::perms(0644));
        WriteTextFile(folder_ / "Server" / "access.key", "key");
        fs::permissions(folder_ / "Server" / "access.key", fs::perms(0600));
        WriteTextFile(outside_, "someone else's");
        fs::permissions(outside_, fs::perms(0644));
        fs::create_symlink(outside_, folder_ / "link.ff2");
    }

    // Declared first because the two paths below are built from it.
    TestSandbox sandbox_;
    fs::path folder_ = sandbox_.root() / "Vantrel";
    fs::path outside_ = sandbox_.root() / "outside.txt";
    uid_t account_ = 0;
};

TEST_F(HandToAccountTest, GivesTheTreeToTheAccountAndLeavesLinksAndTheirTargetsAlone) {
    // The last argument only counts. The four entries are the folder, "Server", "times.ff2" and
    // "access.key"; the link is not among them.
    EXPECT_EQ(HandToAccount(folder_, kAccount, true, true).entriesToChange, 4);
    EXPECT_EQ(OwnerOf(folder_ / "times.ff2"), (Owner{0, 0644})) << "counting changes nothing";

    const HandOverResult result = HandToAccount(folder_, kAccount, true);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(OwnerOf(folder_), (Owner{account_, 0750}));
    EXPECT_EQ(OwnerOf(folder_ / "Server"), (Owner{account_, 0750}));
    // The rights of others are taken away and the owner's stay: 0644 becomes 0640, while 0600 has
    // nothing to lose.
    EXPECT_EQ(OwnerOf(folder_ / "times.ff2"), (Owner{account_, 0640}));
    EXPECT_EQ(OwnerOf(folder_ / "Server" / "access.key"), (Owner{account_, 0600}));
    EXPECT_EQ(OwnerOf(folder_ / "link.ff2").uid, 0u);
    EXPECT_EQ(OwnerOf(outside_), (Owner{0, 0644}));
    // A second handover finds nothing to do.
    EXPECT_EQ(HandToAccount(folder_, kAccount, true, true).entriesToChange, 0);
}

TEST_F(HandToAccountTest, AFolderOfTheOperatorsChoiceGivesOnlyItsOwnFiles) {
    HandToAccount(folder_, kAccount, false);
    EXPECT_EQ(OwnerOf(folder_ / "times.ff2"), (Owner{account_, 0640}));
    // With false as third argument the subfolder and its contents stay root's.
    EXPECT_EQ(OwnerOf(folder_ / "Server").uid, 0u);
    EXPECT_EQ(OwnerOf(folder_ / "Server" / "access.key").uid, 0u);
}

TEST_F(HandToAccountTest, AnUnknownAccountIsAnError) {
    // The failure comes back in the result's errors, and no entry has changed hands.
    EXPECT_FALSE(HandToAccount(folder_, "vt-no-such-account", true).errors.empty());
    EXPECT_EQ(OwnerOf(folder_ / "times.ff2").uid, 0u);
}

// What root's tools create in a folder of the account belongs to the account at once, so the
// services can write it; in root's own folders root keeps it.
TEST_F(HandToAccountTest, FilesRootCreatesInTheAccountsFoldersGoToTheAccount) {
    HandToAccount(folder_, kAccount, true);
    AppendToSharedFile(folder_ / "events.log", "line\n");
    // The returned file is dropped at once, which closes it.
    RandomAccessFile::Open(folder_ / "new.ff2", FileAccess::ReadWrite, FileCreation::CreateNew, false);
    CreatePrivateFile(folder_ / "Server" / "second.key", "k");
    EXPECT_EQ(OwnerOf(folder_ / "events.log"), (Owner{account_, 0640}));
    EXPECT_EQ(OwnerOf(folder_ / "new.ff2"), (Owner{account_, 0640}));
    EXPECT_EQ(OwnerOf(folder_ / "Server" / "second.key"), (Owner{account_, 0600}));

    // The sandbox's root was not handed over, so a file created there stays root's.
    AppendToSharedFile(sandbox_.root() / "roots.log", "line\n");
    EXPECT_EQ(OwnerOf(sandbox_.root() / "roots.log").uid, 0u);
}

TEST(EnsureServiceAccount, RefusesNamesThatAreNotPlainAccountNames) {
    // The last name has 33 characters, one more than Linux account names may have; "-o" would read
    // as an option to a command.
    for (const char* name : {"", "-o", "Root", "a b", "x/y", "a;rm", "a12345678901234567890123456789012"})
        EXPECT_FALSE(EnsureServiceAccount(name).empty()) << name;
}

}  // namespace
}  // namespace vantrel::platform
#endif
