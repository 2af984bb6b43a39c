// The server monitor's main window on the offscreen platform against the real database server,
// run as a service through the local service manager: the start-up check, the status panel,
// the server commands, the reconnect after a server restart, and screenshots for a person.
// The timer is ticked by hand; the clock is the settable one.
#include "MainWindowFixture.h"

#include "vtmanager/about_box/aboutsvr.h"

#include "UpdateSiteProcess.h"

#include <QDir>
#include <QTimer>
#include <QThread>

namespace vantrel::monitor {
namespace {

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, StartUpInstallsAndStartsTheServerThenFillsThePanel) {
    TvtServerMainForm& window = OpenWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantrel Server") + kDisplayVersion);
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 200);
    EXPECT_EQ(TheSettings().BusyCount, 1);

    window.Timer1Timer();
    EXPECT_EQ(window.Timer1->interval(), 2000);
    ASSERT_TRUE(window.monitor().SessionActive());
    const QString server = ProgramPath("ffsrvice");
    QStringList expected{
        "Status. Checking for correct serices...",
        "Status. Installing Vantrel Server" + kDisplayVersion + " at " + server,
        "Status. Vantrel Server" + kDisplayVersion + " installed.",
        "Status. Starting service FlashFilerService",
        "Status. FlashFilerService started.",
    };
    const QStringList messages = Messages(window);
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(messages.mid(0, expected.size()), expected);
    EXPECT_TRUE(messages.back().startsWith(QLatin1String("Status. Server Started at "))) << messages.back().toStdString();
    EXPECT_FALSE(messages.join('\n').contains(QLatin1String("No data files found!")));

    platform::ServiceStatus status;
    QString display;
    QString path;
    ASSERT_TRUE(QueryServiceInfo(kServerServiceName, status, display, path));
    EXPECT_EQ(display, "Vantrel Server" + kDisplayVersion);
    EXPECT_EQ(path, server);
    EXPECT_EQ(status.currentState, platform::service_state::kRunning);
    ASSERT_TRUE(QueryServiceInfo(kMonitorServiceName, status, display, path));
    EXPECT_EQ(display, "Vantrel Monitor" + kDisplayVersion);
    EXPECT_EQ(path, ProgramPath("vtmonitor"));
    EXPECT_EQ(status.currentState, platform::service_state::kRunning);

    const QStringList connectedRows{"Server Service", "Monitor Service", "Server IP Address", "Server Port", "Computer Name",
                                    "Windows Version", "Data folder", "Backup folder", "Next backup time",
                                    "Server Status", "Memory", "Activity"};
    EXPECT_EQ(RowNames(window), connectedRows);
    EXPECT_TRUE(RowValue(window, "Monitor Service").startsWith("Vantrel Monitor" + kDisplayVersion + ": Running"));
    EXPECT_EQ(RowValue(window, "Server Port"), QString::number(TheSettings().ServerPort));
    EXPECT_TRUE(RowValue(window, "Server Status").startsWith(QLatin1String("Started, Clients: ")));
    EXPECT_EQ(RowValue(window, "Data folder"), TheSettings().DataFolder);
    EXPECT_EQ(window.cbTables->currentText(), window.cbTables->itemText(0));
    EXPECT_EQ(window.cbTables->count(), static_cast<int>(counts_.size()));

    // The age and size rows join at the next refresh; a connected tick waits 10 seconds.
    window.Timer1Timer();
    EXPECT_EQ(window.Timer1->interval(), 10000);
    EXPECT_EQ(RowNames(window).mid(RowNames(window).size() - 2), QStringList({"Database Age", "Database Size"}));
    EXPECT_EQ(RowValue(window, "Database Size"),
              QStringLiteral("%1 Time records, %2 Log records").arg(counts_["times"]).arg(counts_["log"]));

    // Closing the window stops nothing.
    window.close();
    EXPECT_EQ(ServiceState(kServerServiceName), platform::service_state::kRunning);
}

TEST_F(MainWindowTest, DatabaseAgeCountsFromTheOldestRecordSince1990) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    const DateTime oldest = window.monitor().GetDatabaseStartDate();
    ASSERT_GT(oldest, 0);
    const struct {
        int days;
        const char* age;
    } cases[] = {{364, "364 days"}, {366, "1 years, 1 days"}, {1826, "5 years, 1 days ( Archive recommended )"}};
    for (const auto& c : cases) {
        // Today's date lies within half a day of the oldest stamp plus the days.
        platform::ManualClock clock(platform::DateOf(oldest + c.days + 0.5) + 0.75);
        platform::ScopedClock scoped(clock);
        window.btnStartClick();
        EXPECT_EQ(window.monitor().DatabaseAge(), QString::fromLatin1(c.age)) << c.days;
    }
}

TEST_F(MainWindowTest, AServerOfAnOlderVersionIsReinstalled) {
    const QString server = ProgramPath("ffsrvice");
    ASSERT_TRUE(InstallService(kServerServiceName, QStringLiteral("Vantrel Server 2020.01"), server));
    ASSERT_TRUE(StartNamedService(kServerServiceName));
    ASSERT_TRUE(InstallService(kMonitorServiceName, "Vantrel Monitor" + kDisplayVersion, ProgramPath("vtmonitor")));
    ASSERT_TRUE(StartNamedService(kMonitorServiceName));
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    const QStringList messages = Messages(window);
    const QStringList expected{
        "Status. Stopping service vtMonitorSvc",
        "Status. vtMonitorSvc stopped.",
        "Status. Stopping service FlashFilerService",
        "Status. FlashFilerService stopped.",
        "Status. Deleting service: FlashFilerService",
        "Status. FlashFilerService deleted.",
        "Status. Installing Vantrel Server" + kDisplayVersion + " at " + server,
        "Status. Vantrel Server" + kDisplayVersion + " installed.",
        // The new installation's firewall exception; a sandbox reaches no firewall manager.
        "Status. No firewall manager is active (ufw, firewalld); nothing was changed.",
        "Status. Starting service FlashFilerService",
        "Status. FlashFilerService started.",
    };
    const qsizetype first = messages.indexOf(expected.front());
    ASSERT_GE(first, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.mid(first, expected.size()), expected);
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(ServiceState(kMonitorServiceName), platform::service_state::kRunning);  // started again

    // Installed as expected now: the next check changes no service.
    const qsizetype before = Messages(window).size();
    window.btnStartClick();
    const QStringList again = Messages(window).mid(before);
    EXPECT_FALSE(again.join('\n').contains(QLatin1String("service"))) << again.join('\n').toStdString();
}

TEST_F(MainWindowTest, ASecondServerAnsweringTheDiscoveryIsReportedOnce) {
    testing::ServerProcess other(sandbox_.root() / "other", discoveryPort_);
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    window.Timer1Timer();
    const QString row = RowValue(window, "ERROR: Too many servers running");
    EXPECT_TRUE(row.contains(QStringLiteral("127.0.0.1:%1").arg(other.port()))) << row.toStdString();
    EXPECT_EQ(window.monitor().ServerList().size(), 2);
    const auto reported = [&] { return Messages(window).filter(QStringLiteral("Error. Too many servers running: ")).size(); };
    const qsizetype afterTwoTicks = reported();
    EXPECT_GE(afterTwoTicks, 1);
    EXPECT_TRUE(window.mLog->item(window.mLog->count() - 1)->text().contains("Too many servers running: " + row));
    window.Timer1Timer();  // still the last line: not written again
    EXPECT_EQ(reported(), afterTwoTicks);
}

// Another server on the port (a second installation, another program) keeps our service from
// listening: the window says who holds the port and neither connects to that server nor
// changes its aliases.
TEST_F(MainWindowTest, AServerThatIsNotOurServiceIsNeverAdopted) {
    testing::ServerProcess other(sandbox_.root() / "other", 0, static_cast<quint16>(TheSettings().ServerPort));
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    EXPECT_FALSE(window.monitor().SessionActive());
    const QStringList messages = Messages(window);
    const QString taken = QStringLiteral("Error. FlashFilerService does not run. Port %1 is taken by %2 (process %3).")
                              .arg(other.port())
                              .arg(QStringLiteral(FFSRVICE_PATH))
                              .arg(other.processId());
    EXPECT_EQ(messages.filter(taken).size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("Server Started at")).isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(RowNames(window).contains(QStringLiteral("Server Status")));
    EXPECT_EQ(RowValue(window, "Server Service").section(": ", 1, 1).section(' ', 0, 0), QStringLiteral("Stopped"));

    testing::RemoteChain look(other.serverName());
    look.chain.session.Open();
    for (const char* alias : {"Current", "Sample", "Backup"}) EXPECT_FALSE(look.chain.session.IsAlias(alias)) << alias;
}

TEST_F(MainWindowTest, StopStartAndRestartTheServer) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    ASSERT_EQ(ServiceState(kServerServiceName), platform::service_state::kRunning);

    // No: nothing happens, nothing is written.
    qsizetype before = Messages(window).size();
    AnswerConfirm(QStringLiteral("No"));
    window.btnStopClick();
    EXPECT_EQ(Messages(window).size(), before);
    EXPECT_TRUE(window.Timer1->isActive());

    AnswerConfirm(QStringLiteral("Yes"));
    window.btnStopClick();
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_FALSE(window.monitor().SessionActive());
    EXPECT_EQ(ServiceState(kServerServiceName), platform::service_state::kStopped);
    QStringList stopLines = Messages(window).mid(before);
    EXPECT_EQ(stopLines.front(), QStringLiteral("Status. Stopping server."));
    const qsizetype monitorStop = stopLines.indexOf(QStringLiteral("Status. Stopping service vtMonitorSvc"));
    const qsizetype serverStop = stopLines.indexOf(QStringLiteral("Status. Stopping service FlashFilerService"));
    EXPECT_GT(monitorStop, 0);
    EXPECT_GT(serverStop, monitorStop);
    EXPECT_TRUE(stopLines.contains(QStringLiteral("Status. FlashFilerService stopped.")));
    EXPECT_FALSE(RowNames(window).contains(QStringLiteral("Server Status")));

    window.btnStartClick();
    EXPECT_EQ(ServiceState(kServerServiceName), platform::service_state::kRunning);
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_FALSE(window.Timer1->isActive());  // the operator stopped the timer for good

    before = Messages(window).size();
    window.btnRestartClick();  // asks nothing
    const QStringList restart = Messages(window).mid(before);
    EXPECT_EQ(restart.mid(0, 2), QStringList({"Status. Restarting server...", "Status. Stopping server."}));
    EXPECT_TRUE(restart.contains(QStringLiteral("Status. FlashFilerService stopped.")));
    EXPECT_TRUE(restart.contains(QStringLiteral("Status. FlashFilerService started.")));
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

TEST_F(MainWindowTest, StopServerTellsWhetherBothServicesAreStopped) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    EXPECT_TRUE(window.monitor().StopServer());
    // A server that is not a service at all but runs under the program's name keeps the files.
    ASSERT_TRUE(StartNamedService(kServerServiceName));
    RemoveService(kServerServiceName);
    EXPECT_FALSE(window.monitor().StopServer());
    platform::ServiceControl::KillProcessByName(ProgramPath("ffsrvice").toStdString());
    EXPECT_TRUE(window.monitor().StopServer());
}

TEST_F(MainWindowTest, ASessionLostToAServerRestartIsOpenedAgain) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    ASSERT_TRUE(StopNamedService(kServerServiceName, kServerProgramFileName));
    ASSERT_TRUE(StartNamedService(kServerServiceName));
    window.Timer1Timer();  // the refresh finds the connection gone
    window.Timer1Timer();  // and this tick opens it again
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(window.Timer1->interval(), 10000);
    EXPECT_TRUE(RowValue(window, "Server Status").startsWith(QLatin1String("Started")));
}

// The folders follow the server's aliases, always with their separator; an alias that is gone
// leaves the folder the program had rather than none.
TEST_F(MainWindowTest, FoldersFollowTheAliasesButAMissingAliasKeepsTheFolder) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    testing::RemoteChain other(DefaultServerAddress());
    other.chain.session.Open();
    const QString moved = TheSettings().BackupFolder + QStringLiteral("moved");
    ASSERT_TRUE(QDir().mkpath(moved));

    other.chain.session.ModifyAlias(QStringLiteral("Backup"), QStringLiteral("Backup"), moved);
    window.Timer1Timer();
    EXPECT_EQ(TheSettings().BackupFolder, moved + QLatin1Char('/'));
    EXPECT_EQ(RowValue(window, "Backup folder"), moved + QLatin1Char('/'));

    other.chain.session.ModifyAlias(QStringLiteral("Backup"), QStringLiteral("Elsewhere"), moved);
    window.Timer1Timer();
    EXPECT_EQ(TheSettings().BackupFolder, moved + QLatin1Char('/'));
}

// "About" opens the About box as a command (no tick runs while it is open); "Remote Assitance"
// starts the remote-assistance program from ExeFolder (a folder with a blank in its name) by its
// path, there as its working folder and without arguments, and without one shows nothing.
TEST_F(MainWindowTest, AboutAndRemoteAssistanceButtonsOpenTheirWindows) {
    TvtServerMainForm& window = OpenWindow();
    QString caption;
    int busyWhileOpen = 1;
    testing::WhenModalOpens<TVTAboutBox>([&](TVTAboutBox& box) {
        caption = box.windowTitle();
        busyWhileOpen = TheSettings().BusyCount;
        box.CloseBtn->click();
    });
    window.btnAbout->click();
    EXPECT_EQ(caption, QStringLiteral("About Vantrel Server Monitor"));
    EXPECT_LE(busyWhileOpen, 0);
    EXPECT_EQ(TheSettings().BusyCount, 1);

    const std::filesystem::path marker = sandbox_.root() / "vtremote-ran.txt";
    window.btnOpenLog->click();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no program, nothing shown";

    testing::WriteTextFile(programs_.folder() / "vtremote", testing::ProgramThatNotesItsStart(marker));
    std::filesystem::permissions(programs_.folder() / "vtremote", std::filesystem::perms::owner_all);
    window.btnOpenLog->click();
    for (int waited = 0; waited < 600 && !std::filesystem::exists(marker); ++waited) QThread::msleep(100);
    EXPECT_EQ(testing::ReadTextFile(marker), programs_.folder().string() + "\n0\n");
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

// The first tick asks the update site (forced); the service check right after it is within three
// days of that check and leaves the site alone, and the panel offers the new version.
TEST_F(MainWindowTest, TheFirstTickFindsANewVersionAndThePanelOffersIt) {
    testing::UpdateSiteProcess site(sandbox_.root() / "site");
    testing::WriteTextFile(site.root() / "vantrelserver.version", "2021.58\n");
    RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"UpdateCheckAddress"}, {site.Address()});
    TvtServerMainForm& window = OpenWindow();

    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(RowValue(window, "New version 2021.58 available"), QStringLiteral("Click About button to install."));
    window.Timer1Timer();
    EXPECT_EQ(RowValue(window, "New version 2021.58 available"), QStringLiteral("Click About button to install."));
    EXPECT_EQ(site.Requests(), QStringList({"/vantrelserver.version"}));
}

// "My Cloud Backups" needs the server (the login is in table loc), then opens the cloud window
// over the login of the current location, with the restore of a backup in its local list.
TEST_F(MainWindowTest, MyCloudBackupsOpensTheCloudWindowOnceConnected) {
    TvtServerMainForm& window = OpenWindow();
    QString shown;
    testing::WhenModalOpens<TTimerDlg>([&shown](TTimerDlg& box) {
        shown = box.MessageText();
        box.reject();
    });
    window.btnCloudSync->click();
    EXPECT_EQ(shown, QStringLiteral("Please start the server first."));

    window.Timer1Timer();
    ASSERT_TRUE(window.monitor().SessionActive());
    QString caption;
    bool restoreOffered = true;
    // The login is read through the server first, whose client may run events of its own: the
    // check waits for the cloud window to be the modal one.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* cloud = qobject_cast<TFtpFrm*>(QApplication::activeModalWidget());
        if (cloud == nullptr) return;
        poll.stop();
        caption = cloud->windowTitle();
        emit cloud->LocalMenu->aboutToShow();
        restoreOffered = cloud->RestoreItem->isVisible();
        cloud->close();
    });
    poll.start();
    window.btnCloudSync->click();
    EXPECT_FALSE(poll.isActive());
    EXPECT_EQ(caption, QStringLiteral("Cloud Backup / Restore"));
    EXPECT_TRUE(restoreOffered) << "the local list offers the restore of a backup";
}

// Pictures for a person to look at: build/<dir>/screenshots/main-window-*.png.
TEST_F(MainWindowTest, WritesScreenshotsOfTheWindow) {
    TvtServerMainForm& window = OpenWindow();
    window.Timer1Timer();
    window.Timer1Timer();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const QString connected = QStringLiteral(SCREENSHOT_DIR "/main-window-connected.png");
    ASSERT_TRUE(window.grab().save(connected));
    window.monitor().StopServer();
    const QString stopped = QStringLiteral(SCREENSHOT_DIR "/main-window-stopped.png");
    ASSERT_TRUE(window.grab().save(stopped));
    std::printf("Screenshots: %s %s\n", qPrintable(connected), qPrintable(stopped));
}

}  // namespace
}  // namespace vantrel::monitor
