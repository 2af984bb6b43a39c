// vtctl backup, archive and cloud as real processes against ffsrvice and a loopback FTP server.
#include "DatabaseFixtures.h"
#include "FtpServerProcess.h"
#include "QtPrinters.h"
#include "ServerProcess.h"
#include "TestSandbox.h"
#include "backup/BackupDatabase.h"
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

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class BackupCommandsTest : public ::testing::Test {
protected:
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
        storage::TableOptions options;
        options.readOnly = true;
        auto loc = storage::Table::Open(storage::TableFilePath(data_, "loc"), options);
        const auto current = static_cast<std::size_t>(loc->dictionary().FindField("current"));
        const auto password = static_cast<std::size_t>(loc->dictionary().FindField("AuthPwd"));
        storage::Cursor all(*loc, 0);
        for (bool found = all.First(); found; found = all.Next())
            if (all.Record().GetBoolean(current)) return Unscramble(QString::fromStdString(all.Record().GetText(password)), kKey);
        return {};
    }

    void AddCurrentAlias(const testing::ServerProcess& server) {
        testing::RemoteChain remote(server.serverName());
        remote.chain.session.Open();
        remote.chain.session.AddAlias(QStringLiteral("Current"), FromPath(data_) + "/");
        // As the start-up check points it: the export database lies in the Backup alias's folder.
        remote.chain.session.AddAlias(QStringLiteral("Backup"), FromPath(backups_) + "/");
    }

    static inline const QString kKey = QStringLiteral("a key phrase of the tests.");
    testing::TestSandbox sandbox_;
    fs::path data_ = sandbox_.root() / "data";
    fs::path backups_ = sandbox_.root() / "appdata" / "Vantrel" / "Backup";
};

TEST_F(BackupCommandsTest, BacksUpArchivesAndWorksTheCloudStore) {
    testing::ServerProcess server(sandbox_.root() / "server");
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "ScrambleKey", "CloudUserDomain"},
                   {static_cast<int>(server.port()), kKey, QStringLiteral("cloud.test")});
    ASSERT_EQ(Run({"sample", FromPath(data_) + "/"}).exitCode, 0);
    const fs::path account = sandbox_.root() / "account";
    testing::FtpServerProcess ftp(account, QStringLiteral("mainstreet@cloud.test"), StoredPassword());
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"CloudHost", "CloudPort"},
                   {QStringLiteral("127.0.0.1"), static_cast<int>(ftp.port())});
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
    for (const auto& entry : fs::directory_iterator(backups_)) zipName = FromPath(entry.path().filename());
    ASSERT_TRUE(zipName.startsWith("VTBackup ")) << zipName.toStdString();
    EXPECT_TRUE(fs::exists(account / ToPath(zipName)));

    const auto list = Run({"cloud", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(zipName + "\t" + QString::number(fs::file_size(backups_ / ToPath(zipName))) + "\t"))
        << list.out.toStdString();

    const auto download = Run({"cloud", "download", zipName});
    ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
    const QString copy = zipName.chopped(4) + "(1).zip";
    EXPECT_TRUE(download.out.endsWith(FromPath(backups_ / ToPath(copy)) + "\n")) << download.out.toStdString();
    EXPECT_EQ(testing::ReadTextFile(backups_ / ToPath(copy)), testing::ReadTextFile(backups_ / ToPath(zipName)));

    testing::WriteTextFile(sandbox_.root() / "extra.zip", "extra");
    EXPECT_EQ(Run({"cloud", "upload", FromPath(sandbox_.root() / "extra.zip")}).exitCode, 0);
    EXPECT_EQ(testing::ReadTextFile(account / "extra.zip"), "extra");
    EXPECT_EQ(Run({"cloud", "fetch"}).exitCode, 2);

    const auto archive = Run({"archive", "--keep", "1"});
    ASSERT_EQ(archive.exitCode, 0) << archive.out.toStdString();
    EXPECT_TRUE(archive.out.contains("Status. Exporting year ")) << archive.out.toStdString();
    EXPECT_TRUE(archive.out.endsWith("Status. Archive complete.\n")) << archive.out.toStdString();
    EXPECT_EQ(Run({"archive"}).exitCode, 2);
    for (const char* command : {"backup", "archive", "cloud"}) {
        const auto help = Run({command, "--help"});
        EXPECT_TRUE(help.out.startsWith(QString("Usage: vtctl ") + command)) << command;
    }
}

}  // namespace
}  // namespace vantrel
