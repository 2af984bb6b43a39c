// ZipFiles and the local retention on plain files, the ZIPs read back with Info-ZIP's unzip.
#include "backup/BackupRetention.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "backup/ZipFiles.h"

#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"
#include "ZipReadBack.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TestSandbox;
using testing::WriteTextFile;

using testing::RecordingEcho;

// Runs unzip and returns its standard output. The checks are EXPECT and not ASSERT because ASSERT
// needs a void function, so after a failure the caller still gets whatever was printed.
QString Unzip(const QStringList& arguments, int expectedExit = 0) {
    QProcess process;
    process.start(QStringLiteral("unzip"), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), expectedExit) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Gives each test its own folder and records what is logged through the global settings. Members
// are built in declared order, so folder_ must stay below sandbox_, whose root it uses, and the
// constructor body can rely on both.
class ZipFilesTest : public ::testing::Test {
protected:
    ZipFilesTest() {
        LoadSettings(TheSettings());
        TheSettings().LogEchoList = &echo_;
        fs::create_directories(folder_);
    }
    // The global settings outlive the fixture, so the pointer to echo_ is cleared before echo_ is
    // destroyed. Otherwise a later log call would write through a dangling pointer.
    ~ZipFilesTest() override { TheSettings().LogEchoList = nullptr; }

    QString Path(const std::string& name) const { return FromPath(folder_ / name); }

    TestSandbox sandbox_;
    RecordingEcho echo_;
    fs::path folder_ = sandbox_.root() / "tables";
};

TEST_F(ZipFilesTest, PacksTheMatchingFilesByNameAlone) {
    // The decimal digits of 0 to 99999 in a row: 10 + 180 + 2700 + 36000 + 450000 = 488890 bytes,
    // long enough to show compression and easy to compare.
    std::string big;
    for (int i = 0; i < 100000; ++i) big += std::to_string(i);
    WriteTextFile(folder_ / "times.ff2", big);
    WriteTextFile(folder_ / "log.ff2", "log");
    WriteTextFile(folder_ / "empty.ff2", "");
    WriteTextFile(folder_ / "notes.txt", "not a table");
    // A folder whose name fits the mask. It must not show up in the listing below.
    fs::create_directories(folder_ / "sub.ff2");
    fs::permissions(folder_ / "log.ff2", fs::perms::owner_read);  // read-only files go in too
    const QString zip = FromPath(sandbox_.root() / "out.zip");
    const QString mask = Path("*.ff2");

    double lastProgress = 0;
    ASSERT_TRUE(ZipFiles(mask, zip, [&](double fraction) { lastProgress = fraction; }));
    // The exact listing proves three things at once: names carry no folder, they are sorted, and
    // neither notes.txt nor sub.ff2 got in.
    EXPECT_EQ(Unzip({QStringLiteral("-Z1"), zip}), "empty.ff2\nlog.ff2\ntimes.ff2\n");
    EXPECT_EQ(Unzip({QStringLiteral("-p"), zip, QStringLiteral("times.ff2")}).toStdString(), big);
    EXPECT_TRUE(Unzip({QStringLiteral("-Zv"), zip}).contains(QStringLiteral("deflated")));
    // The entries keep the files' Unix permissions, as libzip's file source gives them.
    EXPECT_TRUE(Unzip({QStringLiteral("-Z"), zip}).contains(QRegularExpression(QStringLiteral("\\n-r-------- .* log\\.ff2\\n"))))
        << Unzip({QStringLiteral("-Z"), zip}).toStdString();
    // Half of 488890 is 244445 bytes. Files merely stored would exceed that.
    EXPECT_LT(fs::file_size(ToPath(zip)), big.size() / 2);
    // The callback keeps the last fraction it was told, so this checks that progress ends at
    // exactly 1 and not just short of it.
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    EXPECT_EQ(echo_.Count(QStringLiteral("Status. Backup %1 to %2 complete.").arg(mask, zip)), 1);
    EXPECT_FALSE(fs::exists(ToPath(PartialZipPath(zip))));
}

// Table-like bytes: runs that compress well between stretches that do not.
std::string TableLikeBytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // Runs are 1 to 3000 bytes long, and the last is cut to what is left, so the result has
        // exactly the size asked for. A size of 0 never enters the loop.
        const std::size_t run = std::min<std::size_t>(size - bytes.size(), 1 + random() % 3000);
        const bool noisy = random() % 4 == 0;
        const auto pattern = static_cast<char>(random());
        // A noisy run, about one in four, draws a new random byte each time. The others repeat
        // seven neighbouring values: from 'a' that is abcdefgabcdefg and so on.
        for (std::size_t i = 0; i < run; ++i) bytes += noisy ? static_cast<char>(random()) : static_cast<char>(static_cast<std::size_t>(pattern) + i % 7);
    }
    return bytes;
}

void WriteBinaryFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The files are compressed in pieces on worker threads: whatever their size against the pieces
// (none, within the first window, on a seam, one byte past it, many), other readers get every
// byte back.
TEST_F(ZipFilesTest, OtherReadersGetEveryByteBackWhateverTheSize) {
    // With 262144 bytes to a piece, the sizes end on the seam (262144), just past it (262145),
    // just before the second (524287), and after nine full pieces plus 12345 bytes (2371641).
    constexpr std::size_t kPiece = 256 * 1024;
    const std::size_t sizes[] = {0, 1, 32 * 1024 - 1, 32 * 1024 + 1, kPiece, kPiece + 1, 2 * kPiece - 1, 9 * kPiece + 12345};
    unsigned seed = 1;
    // The size goes into the name and the seed rises with each file, so contents differ and a
    // mix-up between entries would show.
    for (const std::size_t size : sizes) WriteBinaryFile(folder_ / ("t" + std::to_string(size) + ".ff2"), TableLikeBytes(size, seed++));
    const QString zip = FromPath(sandbox_.root() / "out.zip");
    ASSERT_TRUE(ZipFiles(Path("*.ff2"), zip));
    EXPECT_EQ(testing::ZipReadBackFaults(zip, folder_), QString());
}

// A file that can no longer be read while the ZIP is written (here it shrank after it was
// measured, or vanished) fails the ZIP: an error line that names it, nothing under either name.
TEST_F(ZipFilesTest, AFileThatFailsWhileItIsCompressedFailsTheZip) {
    // Both cases spoil z.ff2: one cuts it from 1 MiB to 1000 bytes, the other removes it. The
    // reason is text the exception must contain, for the vanished file just its name.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* reason;
    } cases[] = {
        {"shrank", [](const fs::path& file) { fs::resize_file(file, 1000); }, "ended before"},
        {"vanished", [](const fs::path& file) { fs::remove(file); }, "z.ff2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew in each round because the round before spoiled z.ff2. The
        // names matter: a.ff2 is packed first, and its 4 MiB leave time for a progress call before
        // z.ff2 is reached.
        WriteBinaryFile(folder_ / "a.ff2", TableLikeBytes(4 * 1024 * 1024, 7));
        WriteBinaryFile(folder_ / "z.ff2", TableLikeBytes(1024 * 1024, 8));
        const QString zip = FromPath(sandbox_.root() / (std::string(c.name) + ".zip"));
        bool spoiled = false;
        // Told while "a.ff2" is written, before "z.ff2" is opened.
        const ZipProgress spoilTheLastFile = [&](double) {
            // The flag limits the damage to the first progress call; later calls leave the file
            // alone.
            if (!spoiled) c.spoil(folder_ / "z.ff2");
            spoiled = true;
        };
        try {
            ZipFiles(Path("*.ff2"), zip, spoilTheLastFile);
            ADD_FAILURE() << "the ZIP was written";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.reason))) << error.what();
        }
        // Without this, a ZIP that failed for another reason before any progress call could pass
        // as the intended failure.
        EXPECT_TRUE(spoiled);
        EXPECT_EQ(echo_.Count(QStringLiteral("Error. Zip %1 to %2 failed. ").arg(Path("*.ff2"), zip)), 1);
        EXPECT_FALSE(fs::exists(ToPath(zip)));
        EXPECT_FALSE(fs::exists(ToPath(PartialZipPath(zip))));
    }
}

TEST_F(ZipFilesTest, NoMatchingFileWritesNoZip) {
    // The fixture's folder starts empty. Finding nothing to pack is reported by false, without an
    // exception or a log line, unlike the failures in the other tests.
    const QString zip = FromPath(sandbox_.root() / "out.zip");
    EXPECT_FALSE(ZipFiles(Path("*.ff2"), zip));
    EXPECT_FALSE(fs::exists(ToPath(zip)));
    EXPECT_TRUE(echo_.lines.isEmpty());
}

// Whatever goes wrong, no file is left under the final name and an existing one is kept.
TEST_F(ZipFilesTest, AFailedZipLeavesNothingUnderTheFinalNameAndRaises) {
    WriteTextFile(folder_ / "times.ff2", "t");
    const QString mask = Path("*.ff2");
    struct Case {
        const char* name;
        std::function<void(const QString& zip)> prepare;
    };
    // Three ways to fail: the final name is already taken, a folder that is not empty sits where
    // the partial file should go, and the target's parent folder does not exist.
    const Case cases[] = {
        {"exists.zip", [](const QString& zip) { WriteTextFile(ToPath(zip), "an older backup"); }},
        {"blocked.zip", [](const QString& zip) { fs::create_directories(ToPath(PartialZipPath(zip)) / "x"); }},
        {"missing folder/a.zip", [](const QString&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = FromPath(sandbox_.root() / c.name);
        // The comma operator runs prepare first and then looks for the file, so existed is true
        // for exists.zip alone.
        const bool existed = (c.prepare(zip), fs::exists(ToPath(zip)));
        EXPECT_THROW(ZipFiles(mask, zip), std::runtime_error);
        // The log is not cleared between rounds. The count can still be 1 because the text
        // includes the ZIP path, which differs in each case.
        EXPECT_EQ(echo_.Count(QStringLiteral("Error. Zip %1 to %2 failed. ").arg(mask, zip)), 1);
        if (existed) EXPECT_EQ(testing::ReadTextFile(ToPath(zip)), "an older backup");
        else EXPECT_FALSE(fs::is_regular_file(ToPath(zip)));
    }
}

TEST_F(ZipFilesTest, AnUnusedNameCountsUpWithinTheSameSecond) {
    const QString zip = Path("VTBackup 2021.04.27 15.16.38.zip");
    EXPECT_EQ(UnusedZipPath(zip), zip);
    // The name counts as used once a file has it, so each file written here pushes the next answer
    // up by one: plain, then (1), then (2).
    WriteTextFile(ToPath(zip), "1");
    EXPECT_EQ(UnusedZipPath(zip), Path("VTBackup 2021.04.27 15.16.38 (1).zip"));
    WriteTextFile(folder_ / "VTBackup 2021.04.27 15.16.38 (1).zip", "2");
    EXPECT_EQ(UnusedZipPath(zip), Path("VTBackup 2021.04.27 15.16.38 (2).zip"));
}

class RetentionTest : public ZipFilesTest {
protected:
    // Backups numbered 0..count-1, the lower the number the older; plus archives and partials.
    void WriteBackups(int count) {
        for (int i = 0; i < count; ++i) {
            // Even numbers get the lower-case prefix and odd ones the mixed-case one, so a
            // lower-case mask has to match regardless of case.
            const fs::path path = folder_ / ((i % 2 ? "VTBackup " : "vtbackup ") + std::to_string(100 + i) + ".zip");
            WriteTextFile(path, "b");
            // Number 100 is 1000 hours old, 101 is 999 hours old, and so on. Setting the times
            // explicitly makes the age follow the number, not the speed at which the files were
            // created.
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
        }
        for (int i = 0; i < 40; ++i) {
            const fs::path archive = folder_ / ("VTArchive for year " + std::to_string(1950 + i) + ".zip");
            WriteTextFile(archive, "a");
            // At 5000 hours the archives are older than any backup, and there are 40 of them. If
            // retention counted them by mistake, they would be the first to go.
            fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::hours(5000));
        }
        WriteTextFile(fs::path(PartialZipPath(Path("VTBackup 999.zip")).toStdString()), "p");
    }
    // rfind with position 0 can match at the start alone, so this tests for a prefix. It respects
    // case, which is why Backups adds up both spellings.
    int Count(const char* prefix) const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder_)) n += entry.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    }
    int Backups() const { return Count("VTBackup") + Count("vtbackup"); }
};

TEST_F(RetentionTest, DeletesTheOldestBeyondTheCount) {
    struct Case {
        int before;
        int deleted;
    };
    // Around the limit of 30: exactly 30 loses nothing, 31 loses number 100, and 32 loses 100 and
    // 101.
    for (const Case c : {Case{30, 0}, Case{31, 1}, Case{32, 2}}) {
        SCOPED_TRACE(c.before);
        // Files and log lines of the round before would spoil the counts, so both are cleared.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        echo_.lines.clear();
        WriteBackups(c.before);
        EXPECT_EQ(DeleteOldBackups(Path("vtbackup*.zip"), 30), c.deleted);
        EXPECT_EQ(Backups(), c.before - c.deleted);
        EXPECT_EQ(Count("VTArchive"), 40);
        EXPECT_EQ(Count("partial-"), 1);
        for (int i = 0; i < c.deleted; ++i)
            EXPECT_EQ(echo_.Count(QStringLiteral("Status. Delete old backup %1 %2.zip").arg(i % 2 ? "VTBackup" : "vtbackup").arg(100 + i)), 1);
        EXPECT_EQ(echo_.Count("Delete old backup"), c.deleted);
    }
}

TEST_F(RetentionTest, AFileThatCannotBeDeletedIsSkippedForTheNextOldest) {
    WriteBackups(32);
    // On Unix, removing a file depends on the folder's permissions and not the file's, so a plain
    // unlink would succeed here. The refusal has to come from how DeleteOldBackups treats
    // read-only files.
    fs::permissions(folder_ / "vtbackup 100.zip", fs::perms::owner_read);
    // 32 backups are two over the limit. Number 100 is skipped and does not use up one of the two,
    // so 101 and 102 go and 30 remain, the read-only one among them.
    EXPECT_EQ(DeleteOldBackups(Path("vtbackup*.zip"), 30), 2);
    EXPECT_TRUE(fs::exists(folder_ / "vtbackup 100.zip"));
    EXPECT_FALSE(fs::exists(folder_ / "VTBackup 101.zip"));
    EXPECT_FALSE(fs::exists(folder_ / "vtbackup 102.zip"));
    EXPECT_EQ(echo_.Count("Error. Unable to delete old backup vtbackup 100.zip"), 1);
    EXPECT_EQ(echo_.Count("Status. Delete old backup vtbackup 100.zip"), 0);
    EXPECT_EQ(Backups(), 30);
}

}  // namespace
}  // namespace vantrel
