// vtctl backup, archive and cloud as real processes against ffsrvice and a loopback FTP server.
#include "DatabaseFixtures.h"
#include "FtpServerProcess.h"
#include "QtPrinters.h"
#include "ServerProcess.h"
#include "TestSandbox.h"
#include "backup/BackupDatabase.h"
#include "backup/ZipFiles.h"
#include "backup/cloud/CloudTransfer.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "platform/Clock.h"
#include "storage/Cursor.h"
#include "storage/Table.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Drives vtctl as child processes through a whole round of backup, cloud transfer and archive, and
// checks exit codes, printed lines and the files left behind. Test and children meet in the
// sandbox: registry values tell vtctl the ports and the key, the server's aliases lead to the data
// and backup folders, and the FTP account is a plain folder the test can read. The order matters:
// settings first, then the sample tables, then the FTP server, whose password comes from those
// tables, and the aliases before a backup can succeed.
struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class BackupCommandsTest : public ::testing::Test {
protected:
    // VANTREL_SANDBOX is added to the inherited environment so that the child works in this test's
    // sandbox. The two output streams stay apart because QProcess separates them by default. A
    // child still running after 60 seconds fails the test, but the result is returned all the
    // same; ASSERT_TRUE cannot be used in a function that returns a value.
    RunResult Run(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_SANDBOX", FromPath(sandbox_.root()));
        process.setProcessEnvironment(environment);
        process.start(VTCTL_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The plain cloud password of the current location, read from the table file.
    QString StoredPassword() {
        // Needs the tables that "sample" creates, so call it only after that command. Opening
        // read-only leaves the table as it is.
        storage::TableOptions options;
        options.readOnly = true;
        auto loc = storage::Table::Open(storage::TableFilePath(data_, "loc"), options);
        const auto current = static_cast<std::size_t>(loc->dictionary().FindField("current"));
        const auto password = static_cast<std::size_t>(loc->dictionary().FindField("AuthPwd"));
        storage::Cursor all(*loc, 0);
        // The first record whose "current" field is true decides; without one the result is an
        // empty string.
        for (bool found = all.First(); found; found = all.Next())
            if (all.Record().GetBoolean(current)) return Unscramble(QString::fromStdString(all.Record().GetText(password)), kKey);
        return {};
    }

    // Needs a running server and must come before the first backup that is expected to succeed.
    // Later vtctl processes rely on both aliases being known to the server.
    void AddCurrentAlias(const testing::ServerProcess& server) {
        testing::RemoteChain remote(server.serverName());
        remote.chain.session.Open();
        remote.chain.session.AddAlias(QStringLiteral("Current"), FromPath(data_) + "/");
        // As the start-up check points it: the export database lies in the Backup alias's folder.
        remote.chain.session.AddAlias(QStringLiteral("Backup"), FromPath(backups_) + "/");
    }

    // A small real ZIP, as the download reads it back.
    fs::path MakeZip() {
        // Works in a folder of its own, so that nothing appears in backups_ before a download puts
        // it there. The pattern *.ff2 takes in times.ff2 and leaves out made.zip beside it.
        const fs::path folder = sandbox_.root() / "zipwork";
        fs::create_directories(folder);
        testing::WriteTextFile(folder / "times.ff2", std::string(100000, 't'));
        ZipFiles(FromPath(folder / "*.ff2"), FromPath(folder / "made.zip"));
        return folder / "made.zip";
    }

    // Written to the registry as ScrambleKey and also used by StoredPassword. Both must be the
    // same text, or the FTP server would be started with another password than the one vtctl logs
    // in with.
    static inline const QString kKey = QStringLiteral("a key phrase of the tests.");
    // Declared ahead of the paths because their initialisers call sandbox_.root(), and members are
    // initialised in the order of their declaration.
    testing::TestSandbox sandbox_;
    fs::path data_ = sandbox_.root() / "data";
    fs::path backups_ = sandbox_.root() / "appdata" / "Vantrel" / "Backup";
};

TEST_F(BackupCommandsTest, BacksUpArchivesAndWorksTheCloudStore) {
    testing::ServerProcess server(sandbox_.root() / "server");
    // The key has to be set before "sample" runs, since StoredPassword later unscrambles what that
    // command wrote into the "loc" table.
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "ScrambleKey", "CloudUserDomain"},
                   {static_cast<int>(server.port()), kKey, QStringLiteral("cloud.test")});
    ASSERT_EQ(Run({"sample", FromPath(data_) + "/"}).exitCode, 0);
    const fs::path account = sandbox_.root() / "account";
    testing::FtpServerProcess ftp(account, QStringLiteral("mainstreet@cloud.test"), StoredPassword());
    // A second write, because the port is known only once the FTP server exists, and that server
    // needs the password from the sample tables.
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"CloudHost", "CloudPort"},
                   {QStringLiteral("127.0.0.1"), static_cast<int>(ftp.port())});
    // Run before AddCurrentAlias on purpose: the failure must give exit code 1 and appear both in
    // the printed output and in the log file.
    const auto noAlias = Run({"backup"});
    EXPECT_EQ(noAlias.exitCode, 1) << "no alias Current yet";
    EXPECT_TRUE(noAlias.out.contains("Error. Backup problem The server has no alias Current.")) << noAlias.out.toStdString();
    LoadSettings(TheSettings());
    const QString log = QString::fromStdString(testing::ReadTextFile(ToPath(LogFilePath(TheSettings(), platform::Now()))));
    EXPECT_TRUE(log.contains("vtctl: Error. Backup problem The server has no alias Current.")) << log.toStdString();
    AddCurrentAlias(server);

    {
        // The monitor service (another process) holds the machine's backup lock.
        LoadSettings(TheSettings());
        // Held by the test process while vtctl runs. The braces end its life before the next
        // backup, which has to get the lock itself.
        const auto lock = TryTakeBackupLock(TheSettings());
        ASSERT_TRUE(lock);
        const auto busy = Run({"backup"});
        EXPECT_EQ(busy.exitCode, 1);
        EXPECT_TRUE(busy.out.contains("Error. Backup problem Another backup is running on this computer")) << busy.out.toStdString();
    }
    const auto backup = Run({"backup"});
    ASSERT_EQ(backup.exitCode, 0) << backup.out.toStdString() << backup.err.toStdString();
    EXPECT_TRUE(backup.out.contains("Status. Copying times (")) << backup.out.toStdString();
    EXPECT_TRUE(backup.out.contains("Status. Send to cloud ")) << backup.out.toStdString();
    QString zipName;
    // Keeps the last name the iterator gives, in no fixed order, so it relies on the backup's ZIP
    // being the only entry in the folder at this point.
    for (const auto& entry : fs::directory_iterator(backups_)) zipName = FromPath(entry.path().filename());
    ASSERT_TRUE(zipName.startsWith("VTBackup ")) << zipName.toStdString();
    EXPECT_TRUE(fs::exists(account / ToPath(zipName)));

    const auto list = Run({"cloud", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // One line per file: name, size in bytes and a further column, separated by tabs. The further
    // column is not compared.
    EXPECT_TRUE(list.out.startsWith(zipName + "\t" + QString::number(fs::file_size(backups_ / ToPath(zipName))) + "\t"))
        << list.out.toStdString();

    const auto download = Run({"cloud", "download", zipName});
    ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
    // The backup's own ZIP still lies in the folder, so the download must take a new name:
    // chopped(4) drops ".zip", and "VTBackup x.zip" becomes "VTBackup x(1).zip".
    const QString copy = zipName.chopped(4) + "(1).zip";
    EXPECT_TRUE(download.out.endsWith(FromPath(backups_ / ToPath(copy)) + "\n")) << download.out.toStdString();
    EXPECT_EQ(testing::ReadTextFile(backups_ / ToPath(copy)), testing::ReadTextFile(backups_ / ToPath(zipName)));

    testing::WriteTextFile(sandbox_.root() / "extra.zip", "extra");
    EXPECT_EQ(Run({"cloud", "upload", FromPath(sandbox_.root() / "extra.zip")}).exitCode, 0);
    EXPECT_EQ(testing::ReadTextFile(account / "extra.zip"), "extra");
    // An unknown action is a usage error with exit code 2, while an operation that fails gives 1.
    EXPECT_EQ(Run({"cloud", "fetch"}).exitCode, 2);

    const auto archive = Run({"archive", "--keep", "1"});
    ASSERT_EQ(archive.exitCode, 0) << archive.out.toStdString();
    EXPECT_TRUE(archive.out.contains("Status. Exporting year ")) << archive.out.toStdString();
    EXPECT_TRUE(archive.out.endsWith("Status. Archive complete.\n")) << archive.out.toStdString();
    // --keep is required: without it the command ends as a usage error instead of choosing a
    // number of years.
    EXPECT_EQ(Run({"archive"}).exitCode, 2);
    for (const char* command : {"backup", "archive", "cloud"}) {
        const auto help = Run({command, "--help"});
        EXPECT_TRUE(help.out.startsWith(QString("Usage: vtctl ") + command)) << command;
    }
}

// What the cloud store lists comes from outside: a name with "%2" prints as it is, names the rule
// refuses are reported in one line and never printed raw, and two downloads of one file at once
// both keep a complete copy under names of their own.
TEST_F(BackupCommandsTest, CloudNamesPrintSafelyAndDownloadsAtOnceKeepTheirFiles) {
    testing::ServerProcess server(sandbox_.root() / "server");
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "ScrambleKey", "CloudUserDomain"},
                   {static_cast<int>(server.port()), kKey, QStringLiteral("cloud.test")});
    ASSERT_EQ(Run({"sample", FromPath(data_) + "/"}).exitCode, 0);
    AddCurrentAlias(server);
    const fs::path account = sandbox_.root() / "account";
    fs::create_directories(account);
    testing::WriteTextFile(account / "a%2Fb.zip", "x");
    // One name per line. The first holds two ESC bytes and a BEL, the second is plain text but
    // refused as well.
    testing::WriteTextFile(sandbox_.root() / "names", std::string("evil\x1b]0;owned\x07\x1b[2J.zip\n") + "con.zip\n");
    testing::FtpServerProcess ftp(account, QStringLiteral("mainstreet@cloud.test"), StoredPassword(),
                                  {QStringLiteral("--extra-names"), FromPath(sandbox_.root() / "names")});
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"CloudHost", "CloudPort"},
                   {QStringLiteral("127.0.0.1"), static_cast<int>(ftp.port())});

    const auto list = Run({"cloud", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The listing order is left open, so the line may come first or after another one. The size is
    // 1, for the single "x". Percent-decoding would turn the name into "a/b.zip", and QString::arg
    // would take "%2" for a placeholder.
    EXPECT_TRUE(list.out.contains(QStringLiteral("\na%2Fb.zip\t1\t")) || list.out.startsWith(QStringLiteral("a%2Fb.zip\t1\t")))
        << list.out.toStdString();
    EXPECT_FALSE(list.out.contains(QChar(0x1b))) << "an escape sequence reached the terminal";
    // Both refused names share a single report, hence a count of 1 and not 2.
    EXPECT_EQ(list.out.count(QStringLiteral("Invalid file name in cloud storage: ")), 1) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("\"evil\\x1B]0;owned\\x07\\x1B[2J.zip\", \"con.zip\""))) << list.out.toStdString();
    const auto refused = Run({"cloud", "download", "con.zip"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("Error. Invalid file name in cloud storage: \"con.zip\"")))
        << refused.out.toStdString();

    const std::string zip = testing::ReadTextFile(MakeZip());
    testing::WriteTextFile(account / "VTBackup 1.zip", zip);
    QProcess first;
    QProcess second;
    // Both are started before either is waited for, so that they can overlap; Run would finish one
    // before starting the next.
    for (QProcess* process : {&first, &second}) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_SANDBOX", FromPath(sandbox_.root()));
        process->setProcessEnvironment(environment);
        process->start(VTCTL_PATH, {"cloud", "download", "VTBackup 1.zip"});
    }
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // Which process gets which name is not fixed. Both names must exist with the full content, so
    // the checks hold either way.
    EXPECT_EQ(testing::ReadTextFile(backups_ / "VTBackup 1.zip"), zip);
    EXPECT_EQ(testing::ReadTextFile(backups_ / "VTBackup 1(1).zip"), zip);
}

}  // namespace
}  // namespace vantrel
