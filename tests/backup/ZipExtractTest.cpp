// The restore's reading of a backup ZIP: only plain table file names become files, each entry
// is read against its CRC, and a hostile ZIP writes nothing outside the folder it is given.
#include "backup/ZipExtract.h"
#include "backup/ZipFiles.h"
#include "base/PathText.h"

#include "QtPrinters.h"
#include "TestSandbox.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Takes the check on its own, with no ZIP involved. The refused names are a bare extension,
// another extension, either kind of slash, a drive prefix, a control character (newline or 0x7f)
// and the parent folder. Upper case and a blank inside the name are fine.
TEST(ZipExtract, OnlyPlainTableFileNamesAreTaken) {
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"times.ff2", true},    {"TIMES.FF2", true},     {"old times.ff2", true}, {".ff2", false},
        {"times.txt", false},   {"../times.ff2", false}, {"a/times.ff2", false},  {"a\\times.ff2", false},
        {"C:times.ff2", false}, {"/times.ff2", false},   {"ti\nmes.ff2", false},  {"times\x7f.ff2", false},
        {"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainTableFileName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

// Entries written with Python's zipfile, which stores any name it is given.
void WriteZip(const fs::path& zip, const QStringList& names) {
    // The ZIP path travels as sys.argv[1], but each name is pasted into the script between single
    // quotes, so a name given here must hold no quote or backslash.
    QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n");
    for (const QString& name : names)
        script += QStringLiteral("z.writestr(%1, b'table bytes')\n").arg("'" + name + "'");
    script += QStringLiteral("z.close()\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, FromPath(zip)});
    // ASSERT_TRUE in a helper returns from the helper alone. The calling test is marked failed but
    // goes on.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

TEST(ZipExtract, AHostileOrEmptyZipIsRefusedBeforeAnythingIsWritten) {
    testing::TestSandbox sandbox;
    // Two levels deep, so an entry named "../times.ff2" would land in "staging", where the test
    // can see it.
    const fs::path into = sandbox.root() / "staging" / "inner";
    fs::create_directories(into);
    // Each refused list starts with a good "times.ff2". Code that checked names one by one while
    // writing would leave that file behind and fail the is_empty check.
    const struct {
        QStringList names;
        const char* error;
    } cases[] = {
        {{"times.ff2", "../times.ff2"}, "../times.ff2 failed its check: not a table file name"},
        {{"times.ff2", "/tmp/times.ff2"}, "/tmp/times.ff2 failed its check: not a table file name"},
        {{"times.ff2", "notes.txt"}, "notes.txt failed its check: not a table file name"},
        {{"times.ff2", "TIMES.ff2"}, "TIMES.ff2 failed its check: the name is there twice"},
        {{}, "failed its check: it holds no table files"},
    };
    for (const auto& c : cases) {
        const fs::path zip = sandbox.root() / "hostile.zip";
        fs::remove(zip);
        WriteZip(zip, c.names);
        try {
            ExtractTableZip(FromPath(zip), FromPath(into));
            ADD_FAILURE() << c.names.join(',').toStdString() << " was taken";
        } catch (const std::exception& error) {
            // Compares the end of the message alone, so whatever stands before the expected text
            // does not matter.
            EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith(QString::fromUtf8(c.error))) << error.what();
        }
        EXPECT_TRUE(fs::is_empty(into)) << c.names.join(',').toStdString();
        // "staging" must still hold one entry, the "inner" folder. A second one would be a file
        // that climbed out.
        EXPECT_EQ(std::distance(fs::directory_iterator(into.parent_path()), fs::directory_iterator{}), 1);
    }
}

TEST(ZipExtract, ABackupZipComesBackByteForByte) {
    testing::TestSandbox sandbox;
    const fs::path tables = sandbox.root() / "tables";
    fs::create_directories(tables);
    testing::WriteTextFile(tables / "times.ff2", std::string(100000, 't'));
    testing::WriteTextFile(tables / "log.ff2", "log");
    const QString zip = FromPath(sandbox.root() / "backup.zip");
    ASSERT_TRUE(ZipFiles(FromPath(tables) + "/*.ff2", zip));
    const fs::path into = sandbox.root() / "into";
    fs::create_directories(into);
    const QStringList written = ExtractTableZip(zip, FromPath(into));
    // The returned paths come in name order, log before times, although the test created times
    // first.
    EXPECT_EQ(written, QStringList({FromPath(into / "log.ff2"), FromPath(into / "times.ff2")}));
    EXPECT_EQ(testing::ReadTextFile(into / "times.ff2"), std::string(100000, 't'));
    EXPECT_EQ(testing::ReadTextFile(into / "log.ff2"), "log");
}

}  // namespace
}  // namespace vantrel
