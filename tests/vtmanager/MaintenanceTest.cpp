// The maintenance commands of the main window against the real database server and services:
// pack, backup (and the schedule it moves), archive with its dialog, and the boxes shown
// without a server. The clock is the settable one where dates matter.
#include "MainWindowFixture.h"

#include "vtmanager/maintenance/commands/ArchiveCutoff.h"
#include "vtmanager/maintenance/ArchiveFrm.h"
#include "vtmanager/maintenance/ProgressDialog.h"
#include "vtmanager/repair_window/frMain.h"

#include "backup/BackupDatabase.h"
#include "base/DateFormat.h"

#include <QLabel>
#include <QSlider>

namespace vantrel::monitor {
namespace {

// The result of EncodeDateTime is dereferenced unchecked, so pass only dates that exist in the
// calendar. Hour and minute default to midnight, which is the form the archive cutoffs are
// compared in.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
    return *platform::EncodeDateTime({year, month, day, hour, minute});
}

// Returns bare file names sorted by name, so a test can compare the result with a list in a fixed
// order. A folder that does not exist gives an empty list, the same as a folder without matches.
QStringList FilesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

class MaintenanceTest : public MainWindowFixture {
protected:
    // Calls the timer's slot by hand, twice, instead of waiting for real ticks. The session check
    // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value, so a test goes on even if the connection failed.
    TvtServerMainForm& ConnectedWindow() {
        TvtServerMainForm& window = OpenWindow();
        window.Timer1Timer();
        window.Timer1Timer();
        EXPECT_TRUE(window.monitor().SessionActive());
        return window;
    }

    // The window's messages from the `from`-th on.
    static QStringList MessagesFrom(const TvtServerMainForm& window, qsizetype from) { return Messages(window).mid(from); }
};

TEST_F(MaintenanceTest, PackBacksUpStopsPacksEveryTableAndStartsEverythingAgain) {
    TvtServerMainForm& window = ConnectedWindow();
    // Opening and connecting may already have logged lines; counting them first keeps them out of
    // the positions checked below.
    const qsizetype before = Messages(window).size();
    QStringList tables;
    // The names are read before the pack, in the order of the combo box, which is also the order
    // the packing lines must have.
    for (int index = 0; index < window.cbTables->count(); ++index) tables << window.cbTables->itemText(index);

    // The answer has to be arranged before the click, since the checks after it expect the whole
    // command to have run by the time click() returns.
    AnswerConfirm(QStringLiteral("Yes"));
    window.btnPack->click();

    QStringList packing;
    for (const QString& table : tables) packing << "Status. Packing " + TheSettings().DataFolder + table + ".ff2";
    const QStringList messages = MessagesFrom(window, before);
    const qsizetype stopping = messages.indexOf("Status. Stopping server.");
    const qsizetype begin = messages.indexOf("Status. Begin database pack.");
    // indexOf gives -1 for a missing line and 0 if nothing was logged before the stop, so at least
    // 1 is needed to show that the backup spoke first. These are ASSERTs because the positions
    // below are counted from begin.
    ASSERT_GE(stopping, 1) << "the backup comes first:\n" << messages.join('\n').toStdString();
    ASSERT_GT(begin, stopping);
    // With 5 tables and begin at 8, the packing lines are 9 to 13, "Pack complete." is 14 and the
    // service check is 15. mid() and value() tolerate positions past the end, so a short log fails
    // the comparison instead of crashing.
    EXPECT_EQ(messages.mid(begin + 1, packing.size()), packing);
    EXPECT_EQ(messages.value(begin + 1 + packing.size()), "Status. Pack complete.");
    EXPECT_EQ(messages.value(begin + 2 + packing.size()), "Status. Checking for correct serices...");
    EXPECT_FALSE(messages.join("\n").contains("Error.")) << messages.join("\n").toStdString();
    EXPECT_EQ(FilesIn(TheSettings().BackupFolder, "VTBackup *.zip").size(), 1);
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(ServiceState(kServerServiceName), platform::service_state::kRunning);
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

TEST_F(MaintenanceTest, ABackupByHandMovesTheScheduleToTomorrowAtItsTimeOfDay) {
    // The date comes from now plus one day and the time of day from the stored value. Made on 3
    // May, a backup keeps 4 May 02:17, as that already is tomorrow; made on 4 May it moves to 5
    // May. The last row crosses a year: 31 December 23:59 gives 1 January 03:00.
    const struct {
        DateTime now, stored, expected;
    } cases[] = {
        {At(2021, 5, 3, 10), At(2021, 5, 4, 2, 17), At(2021, 5, 4, 2, 17)},
        {At(2021, 5, 4, 10), At(2021, 5, 4, 2, 17), At(2021, 5, 5, 2, 17)},
        {At(2021, 12, 31, 23, 59), At(2021, 12, 31, 3), At(2022, 1, 1, 3)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NextBackupAfterManualBackup(c.now, c.stored), c.expected);

    // The clock is replaced before the window opens, so the window starts on the test's date. It
    // is declared before the ScopedClock that refers to it and therefore outlives it.
    platform::ManualClock clock(At(2021, 5, 4, 10));
    platform::ScopedClock useClock(clock);
    TvtServerMainForm& window = ConnectedWindow();
    TheSettings().NextBackup = At(2021, 5, 4, 2, 17);
    ASSERT_TRUE(SaveNextBackup(TheSettings()));
    {
        // A backup that makes no ZIP leaves the schedule alone.
        const auto lock = TryTakeBackupLock(TheSettings());
        // The test itself holds the backup lock here, so the command cannot take it. The lock goes
        // at the end of the block, which lets the click below succeed.
        EXPECT_FALSE(window.maintenance().BackupNow());
        // Reading the schedule back makes the check apply to the stored value, not to the one
        // still in memory.
        LoadNextBackup(TheSettings());
        EXPECT_DOUBLE_EQ(TheSettings().NextBackup, At(2021, 5, 4, 2, 17));
    }
    AnswerConfirm(QStringLiteral("Yes"));
    window.btnBackup->click();
    LoadNextBackup(TheSettings());
    EXPECT_NEAR(TheSettings().NextBackup, At(2021, 5, 5, 2, 17), 1e-6);
    EXPECT_EQ(FilesIn(TheSettings().BackupFolder, "VTBackup *.zip").size(), 1);
}

TEST_F(MaintenanceTest, ArchiveKeepsTheYearsOfTheTrackBarAndThenPacks) {
    // The cutoff is 1 January of the current year less the years kept, and month and day play no
    // part: 2021 - 2 gives 2019, and even the last minute of 2021 less 5 gives 2016.
    EXPECT_DOUBLE_EQ(ArchiveCutoffDate(At(2021, 6, 1), 2), At(2019, 1, 1));
    EXPECT_DOUBLE_EQ(ArchiveCutoffDate(At(2021, 12, 31, 23, 59), 5), At(2016, 1, 1));

    // The sample holds April 2019 to April 2021; in 2023, two years kept archive 2019 and 2020,
    // five years archive nothing.
    platform::ManualClock clock(At(2023, 6, 1, 9));
    platform::ScopedClock useClock(clock);
    TvtServerMainForm& window = ConnectedWindow();
    const struct {
        int years;
        QStringList archived;
    } cases[] = {{5, {}}, {2, {"VTArchive for year 2019 ", "VTArchive for year 2020 "}}};
    // Both rounds use one window and one backup folder that is not emptied in between. The round
    // that archives nothing must come first, or it would find the ZIPs of the other.
    for (const auto& c : cases) {
        QString cutoffText;
        // The callback runs inside the dialog's modal loop, before click() returns, so capturing
        // locals by reference is sound. The label is read after the track bar is set because its
        // text follows the bar.
        testing::WhenModalOpens<TArchiveForm>([&](TArchiveForm& dialog) {
            dialog.TrackBar->setValue(c.years);
            cutoffText = dialog.Label2->text();
            dialog.BitBtn1->click();
        });
        window.btnArchive->click();
        // The expected date goes through the user's own format settings, so the test does not
        // depend on one regional date format.
        EXPECT_EQ(cutoffText, "Export and archive data before " +
                                  FormatDateTime("ddddd", At(2023 - c.years, 1, 1), UserFormatSettings()));
        const QStringList messages = Messages(window);
        // The whole log is searched, but the two cutoffs differ (1 January 2018 and 2021), so a
        // line of the first round cannot satisfy the second.
        EXPECT_TRUE(messages.contains("Status. " + cutoffText));
        EXPECT_EQ(messages.back(), "Status. Archive complete.");
        QStringList archived;
        // 24 characters reach just past the year and its space, as in "VTArchive for year 2019 ";
        // the rest of the name is not compared.
        for (const QString& zip : FilesIn(TheSettings().BackupFolder, "VTArchive*.zip")) archived << zip.left(24);
        EXPECT_EQ(archived, c.archived) << c.years;
        EXPECT_TRUE(window.monitor().SessionActive());
    }
}

TEST_F(MaintenanceTest, CommandsThatNeedTheServerSaySoWhenItIsNotConnected) {
    TvtServerMainForm& window = OpenWindow();
    const struct {
        QPushButton* button;
        const char* message;
    } cases[] = {{window.btnPack, "Please start server first."},
                 {window.btnBackup, "Please start server to perform backup."}};
    for (const auto& c : cases) {
        QString shown;
        // reject() ends the modal loop; without it the click below would not return.
        testing::WhenModalOpens<TTimerDlg>([&shown](TTimerDlg& box) {
            shown = box.MessageText();
            box.reject();
        });
        c.button->click();
        EXPECT_EQ(shown, c.message);
    }
    EXPECT_TRUE(FilesIn(TheSettings().BackupFolder, "*.zip").isEmpty());
}

TEST_F(MaintenanceTest, RepairStopsTheServerOpensTheRepairWindowAndStartsEverythingAgain) {
    TvtServerMainForm& window = ConnectedWindow();
    const qsizetype before = Messages(window).size();
    bool serverStoppedMeanwhile = false;
    AnswerConfirm(QStringLiteral("Yes"));
    // The repair window opens once the services are stopped; it is closed as soon as it is up.
    QTimer watch;
    // A repeating timer is used because the confirmation and the stopping of services come before
    // the repair window. Until that window is the active modal one the cast gives null and the
    // next tick tries again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* repair = qobject_cast<TfrmMain*>(QApplication::activeModalWidget());
        if (repair == nullptr) return;
        watch.stop();
        // The state is read before the window is closed, because closing it lets the server be
        // started again.
        serverStoppedMeanwhile = ServiceState(kServerServiceName) == platform::service_state::kStopped;
        repair->Exitbut->click();
    });
    watch.start(50);
    window.btnRepair->click();
    EXPECT_TRUE(serverStoppedMeanwhile);
    const QStringList messages = MessagesFrom(window, before);
    ASSERT_FALSE(messages.isEmpty());
    // Unlike a pack, a repair logs no backup first: stopping the server is its very first line.
    EXPECT_EQ(messages.front(), "Status. Stopping server.");
    EXPECT_TRUE(messages.contains("Status. Checking for correct serices...")) << messages.join('\n').toStdString();
    EXPECT_TRUE(window.monitor().SessionActive());
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

TEST_F(MaintenanceTest, PackLeavesTheTablesAloneWhileTheServerStillRuns) {
    TheSettings().ServiceWaitSeconds = 3;
    TvtServerMainForm& window = ConnectedWindow();
    // The service removed under its running program: nothing stops that server by name.
    RemoveService(kServerServiceName);
    const qsizetype before = Messages(window).size();
    // Called directly rather than through the button, so no confirmation is arranged.
    window.maintenance().PackDatabase();
    const QStringList messages = MessagesFrom(window, before);
    EXPECT_TRUE(messages.contains("Error. The server is still running; the table files were not touched."))
        << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.contains("Status. Begin database pack."));
    // Even after refusing to pack, the command must go on to the service check and bring the busy
    // count back to 1.
    EXPECT_TRUE(messages.contains("Status. Checking for correct serices..."));
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

// Without a firewall manager (a sandbox reaches none) the button says so in one line and
// changes nothing; the managers' own lines are tested with stand-ins in base_tests.
TEST_F(MaintenanceTest, CheckFirewallWithoutAManagerSaysSoInOneLine) {
    TvtServerMainForm& window = OpenWindow();
    const qsizetype before = Messages(window).size();
    window.firewallBtn->click();
    // The whole slice is compared, so one additional line would fail the test as well.
    EXPECT_EQ(MessagesFrom(window, before),
              QStringList{"Status. No firewall manager is active (ufw, firewalld); nothing was changed."});
    EXPECT_EQ(TheSettings().BusyCount, 1);
}

// Pictures for a person: the archive dialog and the progress of a pack.
TEST_F(MaintenanceTest, WritesScreenshotsOfTheArchiveDialogAndThePackProgress) {
    TvtServerMainForm& window = ConnectedWindow();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const QString archive = QStringLiteral(SCREENSHOT_DIR "/archive-dialog.png");
    TArchiveForm dialog(&window);
    dialog.show();
    ASSERT_TRUE(dialog.grab().save(archive));

    const QString progress = QStringLiteral(SCREENSHOT_DIR "/pack-progress.png");
    auto* progressDialog = window.findChild<ProgressDialog*>();
    ASSERT_NE(progressDialog, nullptr);
    bool saved = false;
    QTimer watch;
    // With an interval of 0 the timer fires each time the pack lets events be processed. A picture
    // that could not be saved leaves the flag false, so a later tick tries again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (saved || !progressDialog->isVisible()) return;
        saved = progressDialog->grab().save(progress);
    });
    watch.start(0);
    window.maintenance().PackDatabase();
    EXPECT_TRUE(saved);
    std::printf("Screenshots: %s %s\n", qPrintable(archive), qPrintable(progress));
}

}  // namespace
}  // namespace vantrel::monitor
