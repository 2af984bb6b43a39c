// The cloud store: stored passwords, listings in every form a server sends, and uploads,
// retention and downloads against a real FTP server on loopback.
#include "backup/CloudDownload.h"
#include "backup/ZipFiles.h"
#include "backup/cloud/CloudTransfer.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"

#include "FtpServerProcess.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"
#include "VsftpdProcess.h"
#include "platform/Clock.h"
#include "tools/sample/Scramble.h"

#include <QBuffer>
#include <QProcess>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::FtpServerProcess;
using testing::ReadTextFile;
using testing::TestSandbox;
using testing::WriteTextFile;

// Builds the expected times for the listing tests from calendar parts. A DateTime counts in days,
// so the 1e-9 tolerance used below is less than a tenth of a millisecond.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

using testing::RecordingEcho;

// After the marker, the stored text is read as pairs of hex digits, and each byte is XORed with
// the next character of the key phrase. For "2020" with "ABC", 0x20 ^ 'A' gives 'a' and 0x20 ^ 'B'
// gives 'b'. With the key "AB" the third byte 0x22 meets 'A' again and gives 'c'.
TEST(Unscramble, TurnsStoredFormsBackIntoThePassword) {
    struct Case {
        const char* stored;
        const char* key;
        const char* expected;
    };
    // 'a' ^ 'A' = 0x20, 'c' ^ 'A' = 0x22, 'A' ^ 'K' = 0x0A.
    const Case cases[] = {
        {"", "ABC", ""},
        {"secret", "ABC", "secret"},                  // no marker: the password in plain
        {"x||ENCR||2020", "ABC", "x||ENCR||2020"},    // the marker only counts at the start
        {"||ENCR||", "ABC", ""},
        {"||ENCR||2020", "ABC", "ab"},
        {"||ENCR||202022", "AB", "abc"},              // the key phrase repeats
        {"||ENCR||0a", "K", "A"},                     // lower-case digits too
        {"||ENCR||2020F", "ABC", "ab"},               // a character left over is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(Unscramble(QString::fromLatin1(c.stored), QString::fromLatin1(c.key)), QString::fromLatin1(c.expected))
            << c.stored;
    // A marker followed by something other than hex digits raises an error. It is not passed on as
    // a plain password, which is what happens to text without the marker.
    EXPECT_THROW(Unscramble(QStringLiteral("||ENCR||zz"), QStringLiteral("K")), std::invalid_argument);
}

// The second password is longer than the key phrase, so both directions must wrap around the key
// at the same point. The third holds a two-byte UTF-8 character: the XOR works on bytes, and the
// result must be decoded as UTF-8 only afterwards.
TEST(Unscramble, InvertsTheProductsScramble) {
    const QString key = QStringLiteral("Vt5-Cloud:Keep-It-Secret!!");
    for (const char* password : {"a", "Correct horse battery staple, longer than the key phrase", "p\xc3\xa4ss"})
        EXPECT_EQ(Unscramble(QString::fromStdString(sample::ScramblePassword(password, key.toStdString())), key),
                  QString::fromUtf8(password));
}

// Only entries of type "file" are kept; "cdir" and "dir" go. Fact names match in either case, and
// the name is what follows the first space after the facts. That is why "a; b.zip" keeps its own
// semicolon and space.
TEST(FtpListing, ReadsMlsdFilesOnly) {
    const auto entries = ParseMlsdListing(
        "type=cdir;modify=20210427151638; .\r\n"
        "type=file;size=1234;modify=20210427151638;perm=r; VTBackup 2021.04.27 15.16.38.zip\r\n"
        "type=dir;modify=20210101000000; old\r\n"
        "Type=File;Size=7;Modify=20201231235959.123; a; b.zip\r\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "VTBackup 2021.04.27 15.16.38.zip");
    EXPECT_EQ(entries[0].size, 1234);
    EXPECT_EQ(entries[1].name, "a; b.zip");
    // MLSD times are in UTC, while entries carry local time. The expected value is converted
    // through Qt as well, so the test holds in the machine's own time zone: at UTC+1 this entry
    // falls on 1 January 2021, 00:59:59. The fraction ".123" is dropped.
    const QDateTime local = QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59), QTimeZone::utc()).toLocalTime();
    const auto decoded = platform::DecodeDateTime(entries[1].modified).value();
    EXPECT_EQ(decoded.year, local.date().year());
    EXPECT_EQ(decoded.hour, local.time().hour());
    EXPECT_EQ(decoded.second, 59);
}

// Recent Unix entries carry no year: it is the current one unless that puts the entry in the
// future, which around New Year means the year before.
TEST(FtpListing, InfersTheYearOfRecentUnixEntriesAroundNewYear) {
    struct Case {
        DateTime now;
        const char* line;
        DateTime expected;
    };
    // Shortly after midnight on 1 January 2027, "Dec 31 23:59" would lie almost a year ahead, so
    // it becomes 2026. "Jan 01 12:00" is about twelve hours ahead and stays in 2027, while "Jan 03
    // 12:00", two and a half days ahead, goes back to 2026. A small lead is thus accepted, as LIST
    // times name no zone. The last line lacks the group column, so the size cannot be found by
    // counting a fixed number of columns.
    const Case cases[] = {
        {At(2027, 1, 1, 0, 10), "-rw-r--r--   1 owner group  1234 Dec 31 23:59 a.zip", At(2026, 12, 31, 23, 59)},
        {At(2027, 1, 1, 0, 10), "-rw-r--r--   1 owner group  1234 Jan 01 00:05 a.zip", At(2027, 1, 1, 0, 5)},
        {At(2027, 1, 1, 0, 10), "-rw-r--r--   1 owner group  1234 Jan 01 12:00 a.zip", At(2027, 1, 1, 12, 0)},
        {At(2027, 1, 1, 0, 10), "-rw-r--r--   1 owner group  1234 Jan 03 12:00 a.zip", At(2026, 1, 3, 12, 0)},
        {At(2026, 12, 31, 23, 0), "-rw-r--r--   1 owner group  1234 Dec 31 22:59 a.zip", At(2026, 12, 31, 22, 59)},
        {At(2026, 6, 1), "-rw-r--r--   1 owner group  1234 Jul 15  2019 a.zip", At(2019, 7, 15)},
        {At(2026, 6, 1), "-rw-r--r--   1 1000 1234 Feb  3 08:15 a.zip", At(2026, 2, 3, 8, 15)},
    };
    for (const Case& c : cases) {
        const auto entries = ParseListListing(c.line, c.now);
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0].name, "a.zip");
        EXPECT_EQ(entries[0].size, 1234);
        // An entry that shows a year in place of a time, such as "Jul 15  2019", is taken as
        // midnight of that day.
        EXPECT_NEAR(entries[0].modified, c.expected, 1e-9) << c.line;
    }
}

// Both styles may appear in one listing, so the form is decided line by line. The "total" line,
// the folder, the link and the <DIR> entry drop out, which leaves three of seven lines. Names that
// contain spaces and dates of their own must come through whole.
TEST(FtpListing, ReadsUnixAndDosFilesAndSkipsTheRest) {
    const auto entries = ParseListListing(
        "total 12\r\n"
        "drwxr-xr-x   2 owner group  4096 Jan 01  2020 folder\r\n"
        "lrwxrwxrwx   1 owner group     4 Jan 01  2020 link -> a\r\n"
        "-rw-r--r--   1 owner group    10 Jan 01  2020 VTBackup 2020.01.01 01.02.03.zip\r\n"
        "04-27-21  03:16PM                 2048 VTArchive for year 2018 2021.04.27 15.16.38.zip\r\n"
        "04-27-21  03:16PM       <DIR>          sub\r\n"
        "12-31-99  12:05AM                    1 old.zip\r\n",
        At(2021, 5, 1));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "VTBackup 2020.01.01 01.02.03.zip");
    EXPECT_EQ(entries[1].name, "VTArchive for year 2018 2021.04.27 15.16.38.zip");
    EXPECT_EQ(entries[1].size, 2048);
    // DOS dates are month-day-year with a twelve-hour clock: 03:16PM is 15:16, and 12:05AM is five
    // past midnight. Two-digit years are spread over two centuries, so 21 gives 2021 and 99 gives
    // 1999.
    EXPECT_NEAR(entries[1].modified, At(2021, 4, 27, 15, 16), 1e-9);
    EXPECT_NEAR(entries[2].modified, At(1999, 12, 31, 0, 5), 1e-9);
}

// An account on a loopback FTP server, the settings pointing at it, and the log lines.
class CloudStoreTest : public ::testing::TestWithParam<bool> {
protected:
    // The settings are one global object shared by all tests, so each test loads them afresh and
    // then attaches its own echo.
    CloudStoreTest() {
        LoadSettings(TheSettings());
        TheSettings().LogEchoList = &echo_;
    }
    // The global settings outlive the fixture. The pointer to echo_ must be cleared before that
    // member is destroyed, or later log lines would go to a dead object.
    ~CloudStoreTest() override { TheSettings().LogEchoList = nullptr; }

    // The test parameter picks the listing form: true leaves MLSD on, false switches it off so
    // that the client has to use LIST. The new port goes into the global settings, so an endpoint
    // must be built after this call; one built before a restart still points at the old server.
    void StartServer(const QStringList& options = {}) {
        // Dropping the old server first matters: a plain assignment would construct the new one
        // while the old one still served the same folder.
        server_.reset();
        QStringList all = options;
        if (!GetParam()) all << QStringLiteral("--no-mlsd");
        server_ = std::make_unique<FtpServerProcess>(account_, kUser, kPassword, all);
        TheSettings().CloudHost = QStringLiteral("127.0.0.1");
        TheSettings().CloudPort = server_->port();
    }

    // A file in the account, last written `daysAgo` days before now.
    void PutRemote(const std::string& name, int daysAgo) {
        WriteTextFile(account_ / name, "old " + name);
        // Set after the write, because writing the file resets its time to now. The retention
        // tests depend on these ages.
        fs::last_write_time(account_ / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
    }

    // Reads the folder on disk, not a listing from the server. It therefore also shows files under
    // temporary names, which RetrieveListing leaves out.
    std::set<std::string> RemoteNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(account_)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path LocalZip(const std::string& name, const std::string& contents) {
        const fs::path path = sandbox_.root() / "local" / name;
        WriteTextFile(path, contents);
        return path;
    }

    // The user name and the password contain characters that have a meaning in an FTP URL, such as
    // the colon, the at sign and the slash. A login that put them into a URL unescaped would fail
    // in all tests of this fixture.
    static inline const QString kUser = QStringLiteral("smith@cloud.test");
    static inline const QString kPassword = QStringLiteral("pw with spaces:@/");

    // The order of the members counts. account_ is built from the sandbox's root, so sandbox_
    // comes first. Members are destroyed in reverse order, so the server goes before the folder it
    // serves.
    TestSandbox sandbox_;
    RecordingEcho echo_;
    fs::path account_ = sandbox_.root() / "account";
    std::unique_ptr<FtpServerProcess> server_;
    CloudLogin login_{kUser, kPassword};
};

// The file just sent does not count among the fifteen. With 17 old backups two are deleted, and 15
// old ones plus the new one plus 3 archives make 19 files. With 15 old ones nothing is deleted.
TEST_P(CloudStoreTest, KeepsFifteenOnlineBackupsAndEveryArchive) {
    struct Case {
        int backups;
        int deleted;
    };
    for (const Case c : {Case{17, 2}, Case{15, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.backups);
        fs::remove_all(account_);
        // The prefix changes between upper and lower case because the retention must match it in
        // either. Ages fall as the numbers rise, so number 100 is the oldest and 101 the next.
        for (int i = 0; i < c.backups; ++i) PutRemote((i % 2 ? "VTBackup " : "vtbackup ") + std::to_string(100 + i) + ".zip", 100 - i);
        // At 1000 days the archives are older than all the backups, so a rule that looked at age
        // alone would delete them first.
        for (int i = 0; i < 3; ++i) PutRemote("VTArchive for year " + std::to_string(2010 + i) + ".zip", 1000);
        // The echo keeps its lines from one round to the next, and the counts below are for this
        // round alone.
        echo_.lines.clear();
        StartServer();
        const fs::path zip = LocalZip("VTBackup 2021.04.27 15.16.38.zip", "new backup");
        CloudUpload(QString::fromStdString(zip.string()), login_);

        const auto names = RemoteNames();
        EXPECT_EQ(names.size(), static_cast<std::size_t>(c.backups - c.deleted + 1 + 3));
        EXPECT_EQ(ReadTextFile(account_ / "VTBackup 2021.04.27 15.16.38.zip"), "new backup");
        for (int i = 0; i < c.deleted; ++i) EXPECT_FALSE(names.count((i % 2 ? "VTBackup " : "vtbackup ") + std::to_string(100 + i) + ".zip"));
        EXPECT_EQ(echo_.Count("Delete old online backup "), c.deleted);
        EXPECT_EQ(echo_.Count("Delete old online backup vtbackup 100.zip"), c.deleted > 0 ? 1 : 0);
        EXPECT_EQ(echo_.Count(QStringLiteral("Send to cloud %1 complete.").arg(QString::fromStdString(zip.string()))), 1);
    }
}

TEST_P(CloudStoreTest, ListsAndFetchesCompleteFilesOnly) {
    PutRemote("VTBackup 1.zip", 3);
    // A file under its temporary name stands for an upload still under way. It must be missing
    // from the listing and must not be reported as an invalid name either.
    PutRemote(FtpConnection::TemporaryName("VTBackup 2.zip").toStdString(), 0);
    StartServer();
    FtpConnection connection(CloudEndpoint(TheSettings(), login_));
    connection.Connect();
    const auto& listing = connection.RetrieveListing();
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].name, "VTBackup 1.zip");
    EXPECT_EQ(listing[0].size, static_cast<qint64>(std::string("old VTBackup 1.zip").size()));
    // The tolerance is one hour plus about a minute and a half. The hour covers a clock change
    // within the three days; the rest covers LIST times, which have no seconds, and the time the
    // test itself takes.
    EXPECT_NEAR(listing[0].modified, platform::Now() - 3, 1.0 / 24 + 1e-3);
    EXPECT_TRUE(connection.invalidNames().empty());

    QBuffer fetched;
    fetched.open(QIODevice::WriteOnly);
    connection.Fetch(QStringLiteral("VTBackup 1.zip"), fetched, listing[0].size);
    EXPECT_EQ(fetched.data().toStdString(), "old VTBackup 1.zip");
    QBuffer missing;
    missing.open(QIODevice::WriteOnly);
    EXPECT_THROW(connection.Fetch(QStringLiteral("missing.zip"), missing), FtpError);
    // The first name would lead out of the current folder. The second is a device name on Windows,
    // where the extension makes no difference.
    EXPECT_THROW(connection.Delete(QStringLiteral("../x")), FtpError);
    EXPECT_THROW(connection.Delete(QStringLiteral("con.zip")), FtpError);
}

// Names that no plain file has: on the server they come from a listing only.
void WriteHostileNames(const fs::path& file) {
    // The name with the NUL is built with an explicit length, 14 + 1 + 15 = 30 characters; built
    // from the bare literal it would end at the NUL and become an ordinary name. The file holds
    // one name per line, so a name with a line break cannot be tested this way.
    const std::string names[] = {
        "vtbackup/../escape.zip", "vtbackup ..\\escape.zip", "C:vtbackup.zip", "vtbackup c:\\x.zip", "..",
        "vtbackup \x1b[2J\x1b]0;owned\x07.zip", "con.zip", "Nul.vtbackup.zip", "vtbackup trailing.zip.",
        std::string("VTBackup 1.zip\0 cut at the NUL", 30), "vtbackup \xff\xfe not utf-8.zip"};
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    WriteTextFile(file, text);
}

// Entries with names the rule refuses are never counted, deleted or fetched, and one line names
// them; the retention goes on over the rest. The NUL entry would cut to a real backup's name.
TEST_P(CloudStoreTest, HostileNamesAreSkippedEverywhereAndReportedOnce) {
    // Number 1 is the newest and the 16 others are older, which makes 17 valid backups and two
    // deletions, 100 and 101. If refused names that start like a backup were counted too, more
    // real files would go. If the NUL entry were cut short, this newest file could be deleted
    // under its name.
    PutRemote("VTBackup 1.zip", 0);
    for (int i = 0; i < 16; ++i) PutRemote("vtbackup " + std::to_string(100 + i) + ".zip", 100 - i);
    PutRemote("VTArchive for year 2010.zip", 1000);
    WriteHostileNames(sandbox_.root() / "names");
    StartServer({QStringLiteral("--extra-names"), FromPath(sandbox_.root() / "names")});
    const auto before = RemoteNames();
    const fs::path zip = LocalZip("VTBackup new.zip", "new backup");
    CloudUpload(QString::fromStdString(zip.string()), login_);

    // The whole folder is compared, so a wrong deletion shows up as well as a missing one.
    auto expected = before;
    expected.erase("vtbackup 100.zip");
    expected.erase("vtbackup 101.zip");
    expected.insert("VTBackup new.zip");
    EXPECT_EQ(RemoteNames(), expected);
    EXPECT_EQ(echo_.Count("Delete old online backup "), 2);
    EXPECT_EQ(echo_.Count("Invalid file name in cloud storage: "), 1);
    // The line quotes ten of the eleven names and only counts the last. Control characters appear
    // as text such as \x1B, so the raw escape character must not reach the log, where a terminal
    // would act on it.
    const QString line = echo_.lines[echo_.IndexOf("Invalid file name in cloud storage: ")];
    EXPECT_TRUE(line.contains(QStringLiteral("\"vtbackup/../escape.zip\""))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("\\x1B[2J"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("\"VTBackup 1.zip\\x00 cut at the NUL\""))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" and 1 more (skipped)"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QChar(0x1b)));

    FtpConnection connection(CloudEndpoint(TheSettings(), login_));
    connection.Connect();
    connection.RetrieveListing();
    EXPECT_EQ(connection.invalidNames().size(), 11u);
    for (const FtpEntry& entry : connection.listing()) EXPECT_TRUE(before.count(entry.name.toStdString()) || entry.name == "VTBackup new.zip");
    const QString folder = FromPath(sandbox_.root() / "downloads") + QLatin1Char('/');
    fs::create_directories(ToPath(folder));
    // Even when a caller passes a refused name on directly, the download must throw before
    // anything is written to the folder.
    for (const QString& name : connection.invalidNames()) EXPECT_THROW(DownloadToFolder(connection, name, folder), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(ToPath(folder)));
    EXPECT_FALSE(fs::exists(sandbox_.root() / "escape.zip"));
}

// A listing is read only up to a size and a time: an endless one and one that trickles in end
// with a clear error instead of filling the memory or holding the caller for ever.
TEST_P(CloudStoreTest, EndlessAndTricklingListingsAreCutOff) {
    // Each option runs into a different bound. The endless listing passes 1 << 20 = 1048576 bytes
    // before the three seconds are up, while the trickling one stays small and runs out of time.
    // The error text shows which bound ended it.
    for (const char* option : {"--endless-listing", "--trickle-listing"}) {
        SCOPED_TRACE(option);
        StartServer({QString::fromLatin1(option)});
        FtpEndpoint endpoint = CloudEndpoint(TheSettings(), login_);
        // The connection takes its bounds from the endpoint, so they are set before it is
        // constructed.
        endpoint.maxListingBytes = 1 << 20;
        endpoint.listingTimeoutSeconds = 3;
        FtpConnection connection(endpoint);
        connection.Connect();
        try {
            connection.RetrieveListing();
            FAIL() << "an endless listing must fail";
        } catch (const FtpError& error) {
            const std::string text = error.what();
            const bool endless = std::string(option) == "--endless-listing";
            EXPECT_NE(text.find(endless ? "is longer than 1048576 bytes" : "took longer than 3 seconds"), std::string::npos) << text;
        }
    }
    // The upload goes through the same listing, with the bounds of every connection.
    StartServer({QStringLiteral("--endless-listing")});
    const fs::path zip = LocalZip("VTBackup a.zip", "x");
    EXPECT_THROW(CloudUpload(QString::fromStdString(zip.string()), login_), FtpError);
    // The failed listing ends the upload before the file gets its final name.
    EXPECT_FALSE(RemoteNames().count("VTBackup a.zip"));
}

TEST_P(CloudStoreTest, AFailingUploadReachesTheCallerWithoutThePassword) {
    StartServer();
    const fs::path zip = LocalZip("VTBackup a.zip", "x");
    // The text of the error may end up in a log or on screen, so it must not repeat the password
    // that was refused.
    try {
        CloudUpload(QString::fromStdString(zip.string()), CloudLogin{kUser, QStringLiteral("wrong password")});
        FAIL() << "a refused login must raise";
    } catch (const FtpError& error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("wrong password")));
    }
    EXPECT_TRUE(RemoteNames().empty());
    // No success line may appear for an upload that failed.
    EXPECT_EQ(echo_.Count("Send to cloud"), 0);
    // With TLS required, a server that offers none gets nothing in plain text.
    TheSettings().CloudTls = true;
    EXPECT_THROW(CloudUpload(QString::fromStdString(zip.string()), login_), FtpError);
    TheSettings().CloudTls = false;
    EXPECT_TRUE(RemoteNames().empty());
    // No login: nothing is even tried.
    CloudUpload(QString::fromStdString(zip.string()), CloudLogin{kUser, QString()});
    // Without a password CloudUpload returns quietly; an exception from it would fail the test
    // here.
    EXPECT_TRUE(RemoteNames().empty());
}

TEST_P(CloudStoreTest, AKilledTransferLeavesNoFileThatCountsAsABackup) {
    // The server dies after 200,000 of 2,000,000 bytes, well inside the transfer.
    StartServer({QStringLiteral("--die-after-bytes"), QStringLiteral("200000")});
    std::string big(2'000'000, 'z');
    const fs::path zip = LocalZip("VTBackup big.zip", big);
    EXPECT_THROW(CloudUpload(QString::fromStdString(zip.string()), login_), FtpError);
    // Waiting for the process to end makes sure that it writes nothing more to the folder before
    // the names are read.
    EXPECT_TRUE(server_->WaitForExit());
    EXPECT_FALSE(RemoteNames().count("VTBackup big.zip"));

    // The new server uses the same folder, so whatever the broken upload left there is still
    // present. The listing must hide it, and the repeated upload must succeed in spite of it.
    StartServer();
    FtpConnection connection(CloudEndpoint(TheSettings(), login_));
    connection.Connect();
    EXPECT_TRUE(connection.RetrieveListing().empty());
    // The next upload of the same file completes.
    UploadWithRetention(connection, QString::fromStdString(zip.string()));
    EXPECT_EQ(ReadTextFile(account_ / "VTBackup big.zip"), big);
}

// A real ZIP in the account: what a download must read back.
std::string ZipBytes(const fs::path& work, const std::string& contents) {
    fs::create_directories(work / "in");
    WriteTextFile(work / "in" / "times.ff2", contents);
    const fs::path zip = work / "made.zip";
    // Clears away an archive from an earlier call in the same folder; removing a file that does
    // not exist is no error.
    fs::remove(zip);
    ZipFiles(FromPath(work / "in" / "*.ff2"), FromPath(zip));
    return ReadTextFile(zip);
}

// Bytes that do not compress: the ZIP stays as large as they are.
std::string RandomBytes(std::size_t count) {
    // The fixed seed gives the same bytes on each run, as the standard defines the generator's
    // sequence. The size matters to the tests that cut a download at 100,000 bytes: 300,000 bytes
    // of compressible text could shrink below that, and the cut would never happen.
    std::mt19937 generator(42);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Takes the server, the account and the listing parameter from CloudStoreTest and adds a local
// folder and a real ZIP. The folder is not created here, so a test must create it before
// downloading or calling LocalNames.
class CloudDownloadTest : public CloudStoreTest {
protected:
    std::set<std::string> LocalNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(ToPath(folder_))) names.insert(entry.path().filename().string());
        return names;
    }

    // Each call logs in on a connection of its own, so it reaches the server started last. Errors
    // from connecting, listing or downloading all pass through to the test.
    QString Download(const QString& name) {
        FtpConnection connection(CloudEndpoint(TheSettings(), login_));
        connection.Connect();
        connection.RetrieveListing();
        return DownloadToFolder(connection, name, folder_);
    }

    // The slash at the end is needed, because the expected paths are made by simply appending the
    // file name.
    QString folder_ = FromPath(sandbox_.root() / "backups") + QLatin1Char('/');
    std::string zip_ = ZipBytes(sandbox_.root() / "zipwork", RandomBytes(300000));
};

// A download never replaces a file: the name, else name(1).zip, name(2).zip, ... and a name that
// is taken by a link (even one that leads nowhere) is taken too.
TEST_P(CloudDownloadTest, NeverReplacesAFileAndCountsCopyNames) {
    WriteTextFile(account_ / "VTBackup 2021.04.27 15.16.38.zip", zip_);
    fs::create_directories(ToPath(folder_));
    WriteTextFile(ToPath(folder_) / "VTBackup 2021.04.27 15.16.38.zip", "first");
    WriteTextFile(ToPath(folder_) / "VTBackup 2021.04.27 15.16.38(1).zip", "second");
    // The link's target does not exist, and a check that follows links would therefore report the
    // name as free. Writing to it would then create elsewhere.zip outside the folder. The name
    // counts as taken, so the download ends up at (3).
    fs::create_symlink(sandbox_.root() / "elsewhere.zip", ToPath(folder_) / "VTBackup 2021.04.27 15.16.38(2).zip");
    StartServer();
    const QString path = Download(QStringLiteral("VTBackup 2021.04.27 15.16.38.zip"));
    EXPECT_EQ(path, folder_ + "VTBackup 2021.04.27 15.16.38(3).zip");
    EXPECT_EQ(ReadTextFile(ToPath(path)), zip_);
    EXPECT_EQ(ReadTextFile(ToPath(folder_) / "VTBackup 2021.04.27 15.16.38.zip"), "first");
    EXPECT_EQ(ReadTextFile(ToPath(folder_) / "VTBackup 2021.04.27 15.16.38(1).zip"), "second");
    EXPECT_FALSE(fs::exists(sandbox_.root() / "elsewhere.zip"));
    EXPECT_EQ(echo_.Count("Download complete."), 1);
    // The number goes before the last dot only, so earlier dots in a name stay as they are. A name
    // without a dot gets the number at its end.
    EXPECT_EQ(NumberedName(QStringLiteral("backup.ZIP.old"), 2), QStringLiteral("backup.ZIP(2).old"));
    EXPECT_EQ(NumberedName(QStringLiteral("README"), 1), QStringLiteral("README(1)"));
}

// Whatever ends a download early, nothing is left in the folder: not under the final name, not
// under the temporary one, and "Download complete." is not logged.
TEST_P(CloudDownloadTest, AnIncompleteDownloadLeavesNothingBehind) {
    struct Case {
        const char* what;
        QStringList options;
        std::string remote;
        const char* error;
    };
    // Each case is caught by a different check. A dead server breaks the transfer itself. A short
    // file that is reported as a success can be noticed only by comparing its length with the
    // expected size. The last file arrives whole, so only a look at its content reveals that it is
    // no ZIP.
    const Case cases[] = {
        {"the server dies halfway", {"--die-after-sent-bytes", "100000"}, zip_, "Fetching"},
        {"the server sends the start only and reports success", {"--short-downloads", "100000"}, zip_, "ended after 100000 of"},
        {"the file is no ZIP", {}, "not a zip at all", "is not a complete ZIP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(account_);
        fs::remove_all(ToPath(folder_));
        fs::create_directories(ToPath(folder_));
        // A file that was there before must survive, which shows that the cleanup removes the
        // download's own files and does not empty the folder.
        WriteTextFile(ToPath(folder_) / "kept.zip", "kept");
        WriteTextFile(account_ / "VTBackup 1.zip", c.remote);
        echo_.lines.clear();
        StartServer(c.options);
        // ADD_FAILURE records the failure without leaving the test, so the checks on the folder
        // and the log still run, and so do the remaining cases.
        try {
            Download(QStringLiteral("VTBackup 1.zip"));
            ADD_FAILURE() << "the download must fail";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_EQ(LocalNames(), std::set<std::string>{"kept.zip"});
        EXPECT_EQ(echo_.Count("Download complete."), 0);
    }
}

// The server closes a connection left idle; the next transfer on it opens a new one.
TEST_P(CloudDownloadTest, ATransferAfterTheServerClosedTheIdleConnectionReconnects) {
    WriteTextFile(account_ / "VTBackup 1.zip", zip_);
    StartServer({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    FtpConnection connection(CloudEndpoint(TheSettings(), login_));
    connection.Connect();
    connection.RetrieveListing();
    // Waits for the server's own message instead of a fixed time. If the connection were still
    // open, the download would succeed without reconnecting and the test would prove nothing.
    ASSERT_TRUE(server_->WaitForLine("idle closed"));
    fs::create_directories(ToPath(folder_));
    EXPECT_EQ(DownloadToFolder(connection, QStringLiteral("VTBackup 1.zip"), folder_), folder_ + "VTBackup 1.zip");
    // The download opened a new connection, which has to go idle and be closed in its turn before
    // the upload is tried.
    ASSERT_TRUE(server_->WaitForLine("idle closed"));
    UploadWithRetention(connection, QString::fromStdString(LocalZip("VTBackup 2.zip", "two").string()));
    EXPECT_EQ(ReadTextFile(account_ / "VTBackup 2.zip"), "two");
}

// Runs each download test twice, once per listing form. The lambda turns the parameter into a
// readable part of the test's name, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ListingForms, CloudDownloadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Mlsd" : "ListOnly"; });

// A server that accepts the connection and then says nothing must not hold the caller for ever.
TEST(FtpConnection, ASilentServerEndsTheOperationAfterTheIdleTime) {
    // The system completes the TCP connection for a listening socket, though nothing here accepts
    // it or answers. In FTP the server speaks first, so the client waits for a greeting that does
    // not come. Port 0 lets the system pick a free port.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    FtpEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = silent.serverPort();
    endpoint.userName = QStringLiteral("user");
    endpoint.password = QStringLiteral("password");
    endpoint.connectTimeoutSeconds = 1;
    endpoint.idleTimeoutSeconds = 1;
    FtpConnection connection(endpoint);
    EXPECT_THROW(connection.Connect(), FtpError);
}

// A certificate for 127.0.0.1, signed by itself: the trust of the test's own store.
fs::path MakeCertificate(const fs::path& folder) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", FromPath(folder / "key.pem"), "-out", FromPath(folder / "cert.pem")});
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(openssl.waitForFinished(60000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    // server.pem joins key and certificate for a server that takes one file. The path returned is
    // that of the certificate alone, which the client trusts as its own authority because it is
    // self-signed.
    WriteTextFile(folder / "server.pem", ReadTextFile(folder / "key.pem") + ReadTextFile(folder / "cert.pem"));
    return folder / "cert.pem";
}

// The control connection and the login: the data connections of this FTP server and this libcurl
// do not agree on TLS (the server resets curl's data handshake), so no transfer is made here.
TEST_P(CloudStoreTest, TlsLogsInOnlyWithATrustedCertificateAndNeverInPlainText) {
    const fs::path certificate = MakeCertificate(sandbox_.root());
    StartServer({QStringLiteral("--tls"), FromPath(sandbox_.root() / "server.pem")});
    TheSettings().CloudTls = true;
    TheSettings().CloudCaFile = FromPath(certificate);
    // A new connection is made for each of the three attempts, because an endpoint holds the
    // settings as they were when it was built. This first one passes simply by not throwing.
    FtpConnection(CloudEndpoint(TheSettings(), login_)).Connect();

    TheSettings().CloudCaFile.clear();  // the system's certificates do not know this one
    EXPECT_THROW(FtpConnection(CloudEndpoint(TheSettings(), login_)).Connect(), FtpError);
    TheSettings().CloudTls = false;  // the server refuses a login in plain text
    EXPECT_THROW(FtpConnection(CloudEndpoint(TheSettings(), login_)).Connect(), FtpError);
}

// Upload (with the retention and its deletion), listing and download with TLS on the login and
// on every data connection, against vsftpd from Debian, which refuses anything in plain text.
TEST(CloudStoreTls, TransfersWithProtectedDataConnectionsAgainstVsftpd) {
    // This test is not part of the fixture, so it sets up its own sandbox, settings and echo. A
    // machine without vsftpd skips it instead of failing.
    if (!testing::VsftpdProcess::Installed()) GTEST_SKIP() << "vsftpd is not installed (scripts/setup.sh installs it)";
    TestSandbox sandbox;
    RecordingEcho echo;
    LoadSettings(TheSettings());
    TheSettings().LogEchoList = &echo;
    MakeCertificate(sandbox.root());
    const fs::path account = sandbox.root() / "account";
    testing::VsftpdProcess server(sandbox.root() / "vsftpd", account, sandbox.root() / "cert.pem", sandbox.root() / "key.pem");
    // Sixteen old backups are one more than the retention keeps. They are all written at about the
    // same moment, so number 10 is dated back 30 days to make clear which one must go.
    for (int i = 0; i < 16; ++i) WriteTextFile(account / ("VTBackup " + std::to_string(10 + i) + ".zip"), "old");
    fs::last_write_time(account / "VTBackup 10.zip", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    TheSettings().CloudHost = QStringLiteral("127.0.0.1");
    TheSettings().CloudPort = server.port();
    TheSettings().CloudTls = true;
    TheSettings().CloudCaFile = FromPath(sandbox.root() / "cert.pem");
    const CloudLogin login{testing::VsftpdProcess::user(), QStringLiteral("any password")};

    // It has to be a real ZIP, because the download further down refuses a file that is not a
    // complete one.
    const std::string zip = ZipBytes(sandbox.root() / "zipwork", "tables");
    WriteTextFile(sandbox.root() / "VTBackup new.zip", zip);
    CloudUpload(FromPath(sandbox.root() / "VTBackup new.zip"), login);
    EXPECT_EQ(ReadTextFile(account / "VTBackup new.zip"), zip);
    EXPECT_FALSE(fs::exists(account / "VTBackup 10.zip"));
    EXPECT_EQ(echo.Count("Delete old online backup VTBackup 10.zip"), 1);

    FtpConnection connection(CloudEndpoint(TheSettings(), login));
    connection.Connect();
    // 16 old backups, less the one deleted, plus the new one.
    EXPECT_EQ(connection.RetrieveListing().size(), 16u);
    const QString folder = FromPath(sandbox.root() / "backups") + QLatin1Char('/');
    fs::create_directories(ToPath(folder));
    EXPECT_EQ(ReadTextFile(ToPath(DownloadToFolder(connection, QStringLiteral("VTBackup new.zip"), folder))), zip);
    connection.Disconnect();

    TheSettings().CloudTls = false;  // the server takes no login in plain text
    EXPECT_THROW(CloudUpload(FromPath(sandbox.root() / "VTBackup new.zip"), login), FtpError);
    // The echo is a local variable, so the global settings must let go of it before the test
    // returns.
    TheSettings().LogEchoList = nullptr;
}

// The base fixture needs an instantiation of its own: the one for CloudDownloadTest covers only
// the tests written for that class.
INSTANTIATE_TEST_SUITE_P(ListingForms, CloudStoreTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Mlsd" : "ListOnly"; });

}  // namespace
}  // namespace vantrel
