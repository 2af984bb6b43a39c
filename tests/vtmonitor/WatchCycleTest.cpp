// The watch cycle with fakes of the server and the services, on a set clock in a sandbox: the
// schedule in the sandbox's machine store, the "log.ff2" file in its data folder, and the real
// machine-wide backup lock.
#include "MonitorFakes.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"

#include "platform/Clock.h"

#include <gmock/gmock.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pins down the order of steps in one watch cycle by comparing the journal that the fakes write. A
// cycle kills vtserver.exe, keeps the server service running and reads the stored schedule. When a
// backup is due, the service runs and the log table exists, it opens the server, takes the backup
// lock, moves the schedule on, reads the login, backs up, asks for the up time, closes, and may
// restart the service. An obstacle before the move leaves the backup due, so a later cycle tries
// again; a failure after it does not.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

class WatchCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSettings(settings());
        settings().FileDateFormat = MakeFileDateFormat(QLocale::c());
        settings().LogSource = QStringLiteral("Monitor");
        settings().LogEchoList = &echo_;
        server_.login = {QStringLiteral("mainstreet@cloud.test"), QStringLiteral("secret")};
    }
    void TearDown() override { settings().LogEchoList = nullptr; }

    static SharedSettings& settings() { return TheSettings(); }

    // Two forms of one time: this one is what the store holds, C() below is what the log lines
    // show.
    static QString Text(DateTime when) { return FileDateText(when, settings().FileDateFormat); }
    static QString C(DateTime when) { return FormatDateIfSet(QStringLiteral("c"), when); }

    // As the server monitor (or a person) stores it.
    void StoreSchedule(DateTime when) {
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {QStringLiteral("NextBackup")}, {Text(when)});
    }
    QString StoredSchedule() const {
        return RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("NextBackup"), QString());
    }
    // The logged lines without their time and source: "Status. ..." or "Error. ...".
    QStringList Messages() const {
        QStringList messages;
        for (const QString& line : echo_.lines) messages << line.section(QStringLiteral(" Monitor: "), 1);
        return messages;
    }
    void CreateLogTable() { testing::WriteTextFile(ToPath(settings().DataFolder) / "log.ff2", ""); }
    // Joined as text, so DataFolder has to end with a separator for this to name the file made by
    // CreateLogTable().
    QString LogTablePath() const { return settings().DataFolder + QStringLiteral("log.ff2"); }

    // The journal without the two watch steps every cycle starts with.
    testing::Journal BackupSteps() const {
        // Start and Stop entries stay in, so restarts of the service show among the steps; a
        // second IsRunning after a start is dropped like the first.
        testing::Journal steps;
        for (const std::string& entry : journal_)
            if (entry != "Kill vtserver.exe" && entry != "IsRunning FlashFilerService") steps.push_back(entry);
        return steps;
    }

    testing::TestSandbox sandbox_;
    platform::ManualClock clock_{At(2024, 3, 15, 10)};
    platform::ScopedClock useClock_{clock_};
    testing::RecordingEcho echo_;
    testing::Journal journal_;
    testing::FakeServices services_{journal_};
    testing::FakeServer server_{journal_};
    // Declared last because it is built on the fakes and settings above. One object serves the
    // whole test, since many tests check what one cycle leaves for the next.
    monitor::WatchCycle cycle_{server_, services_, settings()};
};

struct ScheduleCase {
    const char* name;
    DateTime scheduled;
    bool backs;
    DateTime next;  // the stored schedule after the cycle
};

// The clock stands at 2024-03-15 10:00:00.
TEST_F(WatchCycleTest, BacksUpOnceTheScheduledTimeHasComeAndMovesToTheNextDaySameTime) {
    // The time of day is kept and the date jumps to the first such time after now. The schedule of
    // 13 March becomes 16 March 02:13:14; adding a single day would give 14 March, still due, and
    // the next cycle would back up again.
    const ScheduleCase cases[] = {
        {"one second ahead", At(2024, 3, 15, 10, 0, 1), false, At(2024, 3, 15, 10, 0, 1)},
        {"exactly now", At(2024, 3, 15, 10), true, At(2024, 3, 16, 10)},
        {"earlier today", At(2024, 3, 15, 3, 59, 59), true, At(2024, 3, 16, 3, 59, 59)},
        {"while the computer was off", At(2024, 3, 13, 2, 13, 14), true, At(2024, 3, 16, 2, 13, 14)},
    };
    CreateLogTable();
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        StoreSchedule(c.scheduled);
        cycle_.Run();
        EXPECT_EQ(StoredSchedule(), Text(c.next));
        if (!c.backs) {
            EXPECT_THAT(journal_, ElementsAre("Kill vtserver.exe", "IsRunning FlashFilerService"));
            continue;
        }
        EXPECT_THAT(journal_, ElementsAre("Kill vtserver.exe", "IsRunning FlashFilerService", "Open", "Login",
                                          "Backup mainstreet@cloud.test:secret", "UpTime", "Close"));
        EXPECT_TRUE(server_.lockHeldDuringBackup);
        // The handle is a temporary, so this check gives the lock up again before the next cycle
        // needs it.
        EXPECT_NE(TryTakeBackupLock(settings()), nullptr);  // given back
        // One backup a day: the next cycle finds the new time ahead.
        journal_.clear();
        cycle_.Run();
        EXPECT_THAT(BackupSteps(), IsEmpty());
    }
    EXPECT_THAT(echo_.lines, IsEmpty());  // the backup writes its own lines; the cycle none
}

TEST_F(WatchCycleTest, TheScheduleMovesBeforeTheBackupRuns) {
    CreateLogTable();
    StoreSchedule(At(2024, 3, 15, 1, 30));
    QString scheduleDuringBackup;
    // Reads the store in the middle of the backup. With the new time already there, a backup that
    // fails or is cut off is not repeated by the next cycle.
    server_.onBackup = [&] { scheduleDuringBackup = StoredSchedule(); };
    cycle_.Run();
    EXPECT_EQ(scheduleDuringBackup, Text(At(2024, 3, 16, 1, 30)));
}

struct ServerServiceCase {
    const char* name;
    bool running;
    bool startWorks;
    testing::Journal steps;
};

TEST_F(WatchCycleTest, KeepsTheDatabaseServerServiceRunning) {
    // The whole journal is compared here. A start is followed by a second check; only if that
    // still finds the service down does the cycle stop it, naming its process, and start it once
    // more, with no third attempt.
    const ServerServiceCase cases[] = {
        {"running", true, true, {"Kill vtserver.exe", "IsRunning FlashFilerService"}},
        {"stopped", false, true,
         {"Kill vtserver.exe", "IsRunning FlashFilerService", "Start FlashFilerService", "IsRunning FlashFilerService"}},
        {"not starting", false, false,
         {"Kill vtserver.exe", "IsRunning FlashFilerService", "Start FlashFilerService", "IsRunning FlashFilerService",
          "Stop FlashFilerService ffsrvice.exe", "Start FlashFilerService", "IsRunning FlashFilerService"}},
    };
    StoreSchedule(At(2024, 3, 16, 2));
    for (const ServerServiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        services_.serverRunning = c.running;
        services_.startWorks = c.startWorks;
        cycle_.Run();
        EXPECT_EQ(journal_, c.steps);
    }
}

// A server service that will not start leaves the port to whatever holds it, which is not this
// computer's server: the due backup waits for the service, with one line per due time.
TEST_F(WatchCycleTest, ABackupWaitsWhileTheServerServiceDoesNotRun) {
    CreateLogTable();
    StoreSchedule(At(2024, 3, 15, 2));
    services_.serverRunning = false;
    services_.startWorks = false;
    cycle_.Run();
    cycle_.Run();
    // Three entries per cycle: start, stop, start. No Open follows, and the second cycle tries the
    // service again without logging a second line.
    EXPECT_THAT(BackupSteps(), ElementsAre("Start FlashFilerService", "Stop FlashFilerService ffsrvice.exe", "Start FlashFilerService",
                                           "Start FlashFilerService", "Stop FlashFilerService ffsrvice.exe", "Start FlashFilerService"));
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 15, 2)));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Status. Backup due at %1 waits: FlashFilerService does not run.")
                                          .arg(C(At(2024, 3, 15, 2)))});

    // The schedule was left at 02:00, so the cycle that gets the service going also makes the
    // backup.
    services_.startWorks = true;
    journal_.clear();
    cycle_.Run();
    EXPECT_THAT(BackupSteps(), ElementsAre("Start FlashFilerService", "Open", "Login", "Backup mainstreet@cloud.test:secret",
                                           "UpTime", "Close"));
}

TEST_F(WatchCycleTest, AMissingLogTableDelaysTheBackupWithOneLinePerDueTime) {
    StoreSchedule(At(2024, 3, 15, 2));
    const QString waits = QStringLiteral("Status. Backup due at %1 waits: %2 does not exist.").arg(C(At(2024, 3, 15, 2)), LogTablePath());
    cycle_.Run();
    cycle_.Run();
    // Not even Open: the file is looked for before the server is contacted.
    EXPECT_THAT(BackupSteps(), IsEmpty());
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 15, 2)));
    EXPECT_EQ(Messages(), QStringList{waits});

    // Made in the first cycle that finds the file.
    clock_.AdvanceSeconds(30);
    CreateLogTable();
    cycle_.Run();
    EXPECT_THAT(BackupSteps(), ElementsAre("Open", "Login", "Backup mainstreet@cloud.test:secret", "UpTime", "Close"));

    // Gone again by the next due time: one more line, for that time.
    std::filesystem::remove(ToPath(LogTablePath()));
    // The backup at 10:00:30 moved the schedule to 16 March 02:00. A day later the clock shows 16
    // March 10:00:30, so that time is due and counts as a new one for the log.
    clock_.AdvanceSeconds(86400);
    cycle_.Run();
    cycle_.Run();
    EXPECT_EQ(Messages(), QStringList({waits, QStringLiteral("Status. Backup due at %1 waits: %2 does not exist.")
                                                      .arg(C(At(2024, 3, 16, 2)), LogTablePath())}));
}

// The server monitor's manual backup moves the shared schedule; the service reads it each cycle.
TEST_F(WatchCycleTest, AScheduleMovedByTheServerMonitorIsSeen) {
    StoreSchedule(At(2024, 3, 15, 2));
    cycle_.Run();  // due, but waiting for its file
    CreateLogTable();
    StoreSchedule(At(2024, 3, 16, 2));
    cycle_.Run();
    // The file is there now, so only the new schedule holds the backup back; a cycle that kept the
    // time it read first would run it.
    EXPECT_THAT(BackupSteps(), IsEmpty());
    EXPECT_EQ(Text(settings().NextBackup), Text(At(2024, 3, 16, 2)));
}

// A store that reads but cannot be written must not bring the backup back in every cycle.
TEST_F(WatchCycleTest, AMovedScheduleTheStoreCannotTakeIsKeptUntilItCan) {
    CreateLogTable();
    StoreSchedule(At(2024, 3, 15, 2));
    // The store writes through a temporary file beside it: a folder in its place fails the write.
    const auto blocker = sandbox_.root() / "registry" / ("machine.reg.tmp." + std::to_string(::getpid()));
    // The name carries the process id because the store's temporary file does; a folder under
    // another name would not block the write.
    std::filesystem::create_directories(blocker);
    cycle_.Run();
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 15, 2)));
    EXPECT_THAT(Messages(), ElementsAre("Error. The next backup time " + C(At(2024, 3, 16, 2)) +
                                        " could not be stored; it is kept until the store takes it."));
    journal_.clear();
    clock_.AdvanceSeconds(30);
    cycle_.Run();
    // The store still holds 02:00 today, which is due, so only the new time kept in memory stops a
    // second backup.
    EXPECT_THAT(BackupSteps(), IsEmpty());

    std::filesystem::remove(blocker);
    clock_.AdvanceSeconds(30);
    cycle_.Run();
    EXPECT_THAT(BackupSteps(), IsEmpty());
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 16, 2)));
}

TEST_F(WatchCycleTest, ABackupRunningElsewhereKeepsTheScheduleUntilItEnds) {
    CreateLogTable();
    StoreSchedule(At(2024, 3, 15, 2));
    // The lock refuses a second holder in the same process too, so the test can play the other
    // program.
    auto manualBackup = TryTakeBackupLock(settings());
    ASSERT_NE(manualBackup, nullptr);
    cycle_.Run();
    cycle_.Run();
    // The lock is tried after Open and before the login, so a refused cycle still closes the
    // connection and leaves the schedule alone.
    EXPECT_THAT(BackupSteps(), ElementsAre("Open", "Close", "Open", "Close"));
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 15, 2)));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Status. Backup due at %1 waits: another backup is running on this computer.")
                                          .arg(C(At(2024, 3, 15, 2)))});

    manualBackup.reset();
    journal_.clear();
    cycle_.Run();
    EXPECT_THAT(BackupSteps(), ElementsAre("Open", "Login", "Backup mainstreet@cloud.test:secret", "UpTime", "Close"));
    EXPECT_EQ(StoredSchedule(), Text(At(2024, 3, 16, 2)));
}

struct UpTimeCase {
    const char* name;
    std::optional<std::uint64_t> upTime;
    bool restarts;
};

TEST_F(WatchCycleTest, RestartsTheServerAfterABackupOnlyWhenUpMoreThanSevenDays) {
    // Seven days are 7 * 86400 = 604800 seconds, and exactly that much does not restart the
    // server. A missing answer is logged as an error and not taken for a long up time.
    const UpTimeCase cases[] = {
        {"seven days", 604800, false},
        {"seven days and a second", 604801, true},
        {"statistics request failed", std::nullopt, false},
    };
    CreateLogTable();
    for (const UpTimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSchedule(At(2024, 3, 15, 2));
        journal_.clear();
        echo_.lines.clear();
        server_.upTime = c.upTime;
        cycle_.Run();
        testing::Journal expected = {"Open", "Login", "Backup mainstreet@cloud.test:secret", "UpTime", "Close"};
        if (c.restarts) {
            // The restart comes after Close, so the connection is gone before its server stops.
            expected.insert(expected.end(), {"Stop FlashFilerService ffsrvice.exe", "Start FlashFilerService"});
            EXPECT_EQ(Messages(), QStringList{"Status. Restarting Server (up over 7 days)"});
        } else if (!c.upTime) {
            EXPECT_EQ(Messages(), QStringList{"Error. The server did not answer the statistics request."});
        } else {
            EXPECT_EQ(Messages(), QStringList());
        }
        EXPECT_EQ(BackupSteps(), expected);
    }
}

// A login is read for each backup; a day without a current location uploads nothing.
TEST_F(WatchCycleTest, CredentialsOfAnEarlierCycleAreNeverUsed) {
    CreateLogTable();
    StoreSchedule(At(2024, 3, 15, 2));
    cycle_.Run();
    // The bare colon in the second backup entry shows that the name and password of the day before
    // were not carried over; the backup itself still runs.
    server_.login = {};
    clock_.AdvanceSeconds(86400);
    cycle_.Run();
    EXPECT_THAT(BackupSteps(), ElementsAre("Open", "Login", "Backup mainstreet@cloud.test:secret", "UpTime", "Close",
                                           "Open", "Login", "Backup :", "UpTime", "Close"));
}

struct FailureCase {
    const char* name;
    std::string testing::FakeServer::*error;
    testing::Journal steps;
    bool scheduleMoved;  // so the next cycle does not back up again
};

TEST_F(WatchCycleTest, AnErrorEndsTheCycleWithItsMessageAndTheNextCycleRuns) {
    // Open fails before the schedule moves, so that backup stays due; the login fails after the
    // move, so that day's backup is given up. Both paths still reach Close.
    const FailureCase cases[] = {
        {"server not answering", &testing::FakeServer::openError, {"Open", "Close"}, false},
        {"loc unreadable", &testing::FakeServer::loginError, {"Open", "Login", "Close"}, true},
    };
    CreateLogTable();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSchedule(At(2024, 3, 15, 2));
        journal_.clear();
        echo_.lines.clear();
        server_.*c.error = "Unable to connect to VantrelServer@127.0.0.1.";
        cycle_.Run();
        EXPECT_EQ(BackupSteps(), c.steps);
        EXPECT_EQ(Messages(), QStringList{"Error. Unable to connect to VantrelServer@127.0.0.1."});
        EXPECT_EQ(StoredSchedule(), Text(c.scheduleMoved ? At(2024, 3, 16, 2) : At(2024, 3, 15, 2)));

        // Clears the error through the same member pointer. The next cycle then takes five steps,
        // Open to Close, if the backup is still due, and none if the schedule has moved on.
        server_.*c.error = "";
        journal_.clear();
        cycle_.Run();
        // The kill step at the front shows that the cycle really began, so the error did not leave
        // the running flag set.
        EXPECT_EQ(journal_.front(), "Kill vtserver.exe");
        EXPECT_EQ(BackupSteps().size(), c.scheduleMoved ? 0u : 5u);
    }
}

TEST_F(WatchCycleTest, ACycleStartedWhileOneRunsDoesNothing) {
    int kills = 0;
    // Starts a cycle from within the first step of another. Without the guard the inner one would
    // kill too, and the count would be 2 after the first call.
    services_.onKill = [&] {
        if (++kills == 1) cycle_.Run();
    };
    StoreSchedule(At(2024, 3, 16, 2));
    cycle_.Run();
    EXPECT_EQ(kills, 1);
    cycle_.Run();  // the flag is cleared at the end
    EXPECT_EQ(kills, 2);
}

}  // namespace
}  // namespace vantrel
