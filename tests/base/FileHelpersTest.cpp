/*
 * Checks mask matching on plain strings, then searching and deleting by mask on real files in a
 * sandbox folder. Each file test writes its own files and builds its masks from the sandbox root
 * plus a slash. The deletion test also leans on the search, asking it at the end whether a file
 * still fits the mask.
 */
#include "base/FileHelpers.h"

#include "QtPrinters.h"
#include "TestSandbox.h"
#include "base/PathText.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::TestSandbox;
using testing::WriteTextFile;

TEST(WildcardMatch, FollowsWindowsMasks) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A question mark takes exactly one character, so t?mes.* refuses tmes.ff2. A star may take
    // none, so * fits the empty name and **x fits x.
    const Case cases[] = {
        {"*.ff2", "times.ff2", true},   {"*.ff2", "TIMES.FF2", true},     {"*.ff2", "times.ff2.bak", false},
        {"VTBackup *.zip", "VTBackup 2021.04.27.zip", true},            {"t?mes.*", "times.ff2", true},
        {"t?mes.*", "tmes.ff2", false}, {"*", "", true},                  {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},     {"**x", "x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.name)), c.matches)
            << c.pattern << " / " << c.name;
}

TEST(FindFirstMatch, GivesTheFirstFileInNameOrder) {
    TestSandbox sandbox;
    const QString folder = FromPath(sandbox.root()) + "/";
    std::filesystem::create_directories(sandbox.root() / "a.ff2");  // folders never match
    for (const char* name : {"times.ff2", "log.ff2", "notes.txt"}) WriteTextFile(sandbox.root() / name, "x");

    EXPECT_EQ(FindFirstMatch(folder + "*.ff2"), folder + "log.ff2");
    EXPECT_EQ(FindFirstMatch(folder + "*.zip"), std::nullopt);
    EXPECT_EQ(FindFirstMatch(folder + "missing/*.ff2"), std::nullopt);
}

TEST(DeleteMatchingFiles, StopsAtTheFirstFileItCannotDelete) {
    TestSandbox sandbox;
    const QString folder = FromPath(sandbox.root()) + "/";
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "d.tmp", "keep.txt"}) WriteTextFile(sandbox.root() / name, "x");
    // On POSIX systems a file's own mode does not prevent its removal, so there the expected
    // failure depends on the helper itself respecting a read-only file.
    std::filesystem::permissions(sandbox.root() / "c.tmp", std::filesystem::perms::owner_read);

    EXPECT_NE(DeleteMatchingFiles(folder + "*.tmp"), 0);
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "a.tmp"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "b.tmp"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "c.tmp"));
    // d.tmp could have been deleted, so its survival shows that the run ended at c.tmp; with a.tmp
    // and b.tmp gone, it also shows that files are taken in name order.
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "d.tmp"));

    std::filesystem::permissions(sandbox.root() / "c.tmp", std::filesystem::perms::owner_all);
    EXPECT_EQ(DeleteMatchingFiles(folder + "*.tmp"), 0);
    EXPECT_EQ(FindFirstMatch(folder + "*.tmp"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "keep.txt"));
}

}  // namespace
}  // namespace vantrel
