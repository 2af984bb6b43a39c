// vtctl run as a real process in a sandbox, as an operator or a script would run it.
#include "QtPrinters.h"
#include "TestSandbox.h"
#include "shared/PathText.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using testing::ReadTextFile;
using testing::TestSandbox;

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class VtctlTest : public ::testing::Test {
protected:
    RunResult Run(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_SANDBOX", FromPath(sandbox_.root()));
        // A home of its own shows that nothing is written outside the sandbox.
        environment.insert("HOME", FromPath(home_));
        environment.remove("XDG_DATA_HOME");
        environment.remove("XDG_CONFIG_HOME");
        process.setProcessEnvironment(environment);
        process.start(VTCTL_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    std::filesystem::path AppData() const { return sandbox_.root() / "appdata" / "Vantrel"; }

    TestSandbox sandbox_;
    std::filesystem::path home_ = sandbox_.root().parent_path() / (sandbox_.root().filename().string() + "-home");

    void TearDown() override { std::filesystem::remove_all(home_); }
};

TEST_F(VtctlTest, SettingsCreatesTheFoldersAndStoresTheSchedule) {
    std::filesystem::create_directories(home_);
    const auto result = Run({"settings"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    QStringList names;
    QMap<QString, QString> values;
    for (const QString& line : result.out.split('\n', Qt::SkipEmptyParts)) {
        names << line.section('=', 0, 0);
        values[names.back()] = line.section('=', 1);
    }
    const QStringList expectedNames = {
        "IniFileName", "ExeFolder", "AppDataFolder", "BackupFolder", "DataFolder", "SampleFolder",
        "ExportFolder", "TempFolder", "ComputerName", "AccessMethod", "ServerName", "NextBackup",
        "BackupsToKeep", "ProductTitle", "VersionText", "VersionNumber", "LatestVersion", "LogSource",
        "LogEchoList", "BusyCount", "FileDateFormat", "WindowsVersionText", "CloudHost", "CloudPort",
        "CloudUserDomain", "ScrambleKey", "SupportMailAddress"};
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(values["AppDataFolder"], FromPath(AppData()) + "/");
    EXPECT_EQ(values["ScrambleKey"], "(hidden)");
    EXPECT_FALSE(result.out.contains("Vt5-Cloud"));  // the built-in key phrase

    for (const char* folder : {"Backup", "Data", "Sample", "Export", "Temp"})
        EXPECT_TRUE(std::filesystem::is_directory(AppData() / folder)) << folder;
    const std::string store = ReadTextFile(sandbox_.root() / "registry" / "machine.reg");
    EXPECT_NE(store.find("\"NextBackup\"=\"" + values["NextBackup"].toStdString() + "\""), std::string::npos) << store;
    EXPECT_TRUE(std::filesystem::is_empty(home_));

    // A second run finds the stored schedule and keeps it.
    EXPECT_EQ(Run({"settings"}).out, result.out);
}

TEST_F(VtctlTest, LogAppendsTheLineItPrints) {
    const auto status = Run({"log", "Backup complete."});
    const auto error = Run({"log", "--error", "Unable to stop server."});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    ASSERT_EQ(error.exitCode, 0) << error.err.toStdString();

    const QRegularExpression statusLine(R"(^\d{4}\.\d\d\.\d\d( \d\d\.\d\d\.\d\d)? vtctl: Status\. Backup complete\.\n$)");
    const QRegularExpression errorLine(R"(^\d{4}\.\d\d\.\d\d( \d\d\.\d\d\.\d\d)? vtctl: Error\. Unable to stop server\.\n$)");
    EXPECT_TRUE(statusLine.match(status.out).hasMatch()) << status.out.toStdString();
    EXPECT_TRUE(errorLine.match(error.out).hasMatch()) << error.out.toStdString();

    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(AppData()))
        if (entry.path().filename().string().rfind("vtLog ", 0) == 0) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(ReadTextFile(logs[0]), (status.out.chopped(1) + "\r\n" + error.out.chopped(1) + "\r\n").toStdString());
}

TEST_F(VtctlTest, BadUsageIsOneLineAndStatusTwo) {
    const QStringList cases[] = {
        {}, {"bogus"}, {"log"}, {"log", "a", "b"}, {"log", "--bogus", "x"}, {"settings", "extra"},
    };
    for (const auto& arguments : cases) {
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.startsWith("vtctl: ")) << result.err.toStdString();
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_FALSE(std::filesystem::exists(AppData()));
}

TEST_F(VtctlTest, HelpDescribesEveryCommand) {
    const auto overview = Run({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"settings", "log"}) {
        EXPECT_TRUE(overview.out.contains(QString("  ") + command)) << command;
        const auto help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(help.out.startsWith(QString("Usage: vtctl ") + command)) << help.out.toStdString();
    }
}

}  // namespace
}  // namespace vantrel
