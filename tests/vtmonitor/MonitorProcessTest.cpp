// vtmonitor installed and started as the service vtMonitorSvc through the local service manager,
// beside ffsrvice as FlashFilerService, both run from copies in the test's sandbox (so that only
// they are ever terminated by path). The machine store shortens the cycle to one second; every
// wait polls with a generous deadline.
#include "DatabaseFixtures.h"
#include "FtpServerProcess.h"
#include "InstalledPrograms.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "backup/cloud/CloudTransfer.h"
#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/ServiceControl.h"

#include "platform/Clock.h"
#include "platform/Processes.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

class MonitorProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey,
                       {"ServerPort", "DiscoveryPort", "MonitorCycleMilliseconds", "MonitorSleepMilliseconds",
                        "ServiceWaitSeconds", "ScrambleKey"},
                       {static_cast<int>(testing::FreeTcpPort()), static_cast<int>(testing::FreeUdpPort()), 1000, 100, 10,
                        QStringLiteral("test key phrase")});  // the key of the small sample
        LoadSettings(settings());
        settings().LogSource = QStringLiteral("test");
        testing::WriteSmallSample(ToPath(settings().DataFolder));
        SetSchedule(platform::DateOf(platform::Now()) + 1.5);  // tomorrow at noon: nothing due

        ASSERT_TRUE(InstallService(kServerServiceName, QStringLiteral("Vantrel Server"), Program("ffsrvice")));
        ASSERT_TRUE(StartNamedService(kServerServiceName));
        testing::RemoteChain remote(DefaultServerAddress());
        remote.chain.session.Open();
        remote.chain.session.AddAlias(QStringLiteral("Current"), settings().DataFolder);
        // As the start-up check points it: the export database lies in the Backup alias's folder.
        remote.chain.session.AddAlias(QStringLiteral("Backup"), settings().BackupFolder);
        remote.chain.database.Open();
        login_ = ReadCloudLogin(remote.chain.database, settings());

        ASSERT_TRUE(InstallService(kMonitorServiceName, QStringLiteral("Vantrel Monitor"), Program("vtmonitor")));
        ASSERT_TRUE(StartNamedService(kMonitorServiceName));
        ASSERT_TRUE(Eventually([this] { return MonitorLines().contains("Status. Started. Next backup time: " + FormatDateIfSet("c", Schedule())); }))
            << MonitorLines().join('\n').toStdString();
    }

    void TearDown() override {
        StopNamedService(kMonitorServiceName, Program("vtmonitor"));  // first, or it starts the server again
        StopNamedService(kServerServiceName, Program("ffsrvice"));
    }

    static SharedSettings& settings() { return TheSettings(); }
    QString Program(const char* name) const { return programs_.Program(name); }

    // As an operator does it, through vtctl.
    void SetSchedule(DateTime when) {
        QProcess vtctl;
        vtctl.start(QStringLiteral(VTCTL_PATH), {"schedule", "--set", FileDateText(when, settings().FileDateFormat)});
        ASSERT_TRUE(vtctl.waitForFinished(30000));
        ASSERT_EQ(vtctl.exitCode(), 0) << vtctl.readAllStandardError().toStdString();
    }
    DateTime Schedule() {
        QProcess vtctl;
        vtctl.start(QStringLiteral(VTCTL_PATH), {"schedule"});
        EXPECT_TRUE(vtctl.waitForFinished(30000));
        return ParseFileDate(QString::fromUtf8(vtctl.readAllStandardOutput()).trimmed());
    }

    // The monitor's lines of this month's event log, without their time and source.
    QStringList MonitorLines() const {
        const QString text = QString::fromLocal8Bit(testing::ReadTextFile(ToPath(LogFilePath(settings(), platform::Now()))));
        QStringList lines;
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (line.contains(QStringLiteral(" Monitor: "))) lines << line.section(QStringLiteral(" Monitor: "), 1);
        return lines;
    }

    void ControlMonitor(std::uint32_t control) {
        std::unique_ptr<platform::ServiceManagerHandle> manager;
        std::unique_ptr<platform::ServiceHandle> service;
        ASSERT_EQ(platform::OpenLocalServiceManager(manager), 0);
        ASSERT_EQ(manager->Open(kMonitorServiceName.toStdString(), service), 0);
        platform::ServiceStatus status;
        ASSERT_EQ(service->Control(control, status), 0);
    }

    testing::TestSandbox sandbox_;
    testing::InstalledPrograms programs_{sandbox_.root()};
    CloudLogin login_;
};

TEST_F(MonitorProcessTest, KeepsTheServerRunningEndsVtserverAndRestsWhilePaused) {
    // The server service stopped by hand is started again within a cycle.
    ASSERT_TRUE(StopNamedService(kServerServiceName, Program("ffsrvice")));
    EXPECT_TRUE(Eventually([this] { return MonitorLines().contains(QStringLiteral("Status. FlashFilerService started.")); }));
    EXPECT_TRUE(IsServiceRunning(kServerServiceName));

    // A program named vtserver, a copy of a harmless one.
    const fs::path vtserver = sandbox_.root() / "other" / "vtserver";
    fs::create_directories(vtserver.parent_path());
    fs::copy_file("/bin/sleep", vtserver);
    QProcess other;
    other.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    other.start(FromPath(vtserver), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted(10000));
    EXPECT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitStatus(), QProcess::CrashExit);  // terminated

    // Paused: a stopped server stays stopped for several cycles, until the monitor resumes.
    ControlMonitor(platform::service_control::kPause);
    ASSERT_TRUE(Eventually([this] { return MonitorLines().contains(QStringLiteral("Status. Paused")); }));
    ASSERT_TRUE(StopNamedService(kServerServiceName, Program("ffsrvice")));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_FALSE(IsServiceRunning(kServerServiceName));
    ControlMonitor(platform::service_control::kContinue);
    EXPECT_TRUE(Eventually([] { return IsServiceRunning(kServerServiceName); }));
    EXPECT_TRUE(MonitorLines().contains(QStringLiteral("Status. Resumed")));

    ASSERT_TRUE(StopNamedService(kMonitorServiceName, Program("vtmonitor")));
    EXPECT_EQ(MonitorLines().last(), QStringLiteral("Status. Stopped"));
}

TEST_F(MonitorProcessTest, MakesTheScheduledBackupAndMovesItToTheNextDaySameTime) {
    ASSERT_FALSE(login_.empty());
    const fs::path account = sandbox_.root() / "account";
    testing::FtpServerProcess ftp(account, login_.userName, login_.password);
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"CloudHost", "CloudPort"},
                   {QStringLiteral("127.0.0.1"), static_cast<int>(ftp.port())});
    // The monitor reads its settings at start.
    ASSERT_TRUE(StopNamedService(kMonitorServiceName, Program("vtmonitor")));
    ASSERT_TRUE(StartNamedService(kMonitorServiceName));

    const DateTime yesterday = platform::DateOf(platform::Now()) - 1;
    SetSchedule(yesterday + 0.25 + 13.0 / platform::kSecondsPerDay);  // 06:00:13
    ASSERT_TRUE(Eventually([this] {
        return MonitorLines().filter(QRegularExpression(QStringLiteral("^Status\\. Send to cloud .*VTBackup .*\\.zip complete\\.$"))).size() == 1;
    })) << MonitorLines().join('\n').toStdString();
    const DateTime today = platform::DateOf(platform::Now());
    EXPECT_EQ(FileDateText(Schedule(), settings().FileDateFormat),
              FileDateText(today + 1.25 + 13.0 / platform::kSecondsPerDay, settings().FileDateFormat));

    const QStringList zips = QDir(settings().BackupFolder).entryList({QStringLiteral("VTBackup *.zip")}, QDir::Files);
    ASSERT_EQ(zips.size(), 1);
    EXPECT_TRUE(fs::exists(account / zips[0].toStdString()));
    EXPECT_FALSE(MonitorLines().join('\n').contains(QStringLiteral("Backup problem")));
    EXPECT_FALSE(MonitorLines().contains(QStringLiteral("Status. Restarting Server (up over 7 days)")));
}

// The service host's shutdown control, which the system sends as it goes down (Linux: SIGHUP),
// reaches the service's shutdown handler.
TEST_F(MonitorProcessTest, AShutdownOfTheComputerIsLogged) {
    std::uint32_t monitor = 0;
    for (const platform::ProcessEntry& process : platform::ProcessSnapshot())
        if (process.executable == Program("vtmonitor").toStdString()) monitor = process.id;
    ASSERT_NE(monitor, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(monitor), SIGHUP), 0);
    EXPECT_TRUE(Eventually([this] { return MonitorLines().contains(QStringLiteral("Status. Shutdown")); }))
        << MonitorLines().join('\n').toStdString();
}

// The program run with the install switch registers itself and says so in the event log.
TEST(MonitorProgram, TheInstallSwitchRegistersTheServiceAndLogsInstalled) {
    testing::TestSandbox sandbox;
    testing::InstalledPrograms programs(sandbox.root());
    const auto run = [&](const QStringList& switches) {
        QProcess program;
        program.start(programs.Program("vtmonitor"), switches);
        EXPECT_TRUE(program.waitForFinished(60000));
        return program.exitCode();
    };
    ASSERT_EQ(run({"INSTALL", "SILENT"}), 0);
    LoadSettings(TheSettings());
    const QString log = QString::fromLocal8Bit(testing::ReadTextFile(ToPath(LogFilePath(TheSettings(), platform::Now()))));
    EXPECT_TRUE(log.contains(QStringLiteral(" Monitor: Status. Installed\r\n"))) << log.toStdString();
    platform::ServiceStatus status;
    QString display, path;
    EXPECT_TRUE(QueryServiceInfo(kMonitorServiceName, status, display, path));
    EXPECT_EQ(path, programs.Program("vtmonitor"));
    EXPECT_EQ(run({"UNINSTALL", "SILENT"}), 0);
}

}  // namespace
}  // namespace vantrel
