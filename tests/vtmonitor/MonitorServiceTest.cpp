// The service object TvtMonitorSvc: its handlers and the watch loop on a set clock, driven by a
// fake service thread whose sleep moves the clock, with fakes of the server and the services.
#include "MonitorFakes.h"
#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "TestSandbox.h"

#include "vtmonitor/vtMonitorMain.h"
#include "base/RegistryAccess.h"

#include "platform/Clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace vantrel {
namespace {

using ::testing::ElementsAre;

// Runs the monitor service object through start, pause, continue, stop and its watch loop in
// simulated time. The clock moves only when the loop waits or a test moves it, so passes of the
// loop and seconds run together. Scripted calls enter at chosen passes and reach the service from
// inside its own loop. Cycles are seen through the kill step of the fake services, which notes the
// clock, and through the log lines caught by the echo. The last two tests need no loop: they check
// the service definition and the limits on stored timing values.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0}).value();
}

// The host's side: each sleep moves the clock by its length, and scripted requests are handled
// at given passes, as the host's ProcessRequests would run the handlers.
class FakeServiceThread : public platform::ServiceThread {
public:
    explicit FakeServiceThread(platform::ManualClock& clock) : clock_(clock) {}

    bool Terminated() const override { return terminated; }
    void ProcessRequests(bool /*wait*/) override {
        ++passes;
        if (const auto request = script.find(passes); request != script.end()) request->second();
    }
    // Returns at once after moving the clock; the default sleep of 1000 ms becomes 1.0 second, so
    // a pass costs one second.
    void WaitForRequest(std::chrono::milliseconds timeout) override { clock_.AdvanceSeconds(static_cast<double>(timeout.count()) / 1000.0); }
    void SetRequestNotifier(std::function<void()> /*notifier*/) override {}
    void ReportProgress(std::uint32_t /*checkPoint*/, std::uint32_t /*waitHintMs*/) override {}

    std::map<int, std::function<void()>> script;  // by pass number, counted from 1
    bool terminated = false;
    int passes = 0;

private:
    platform::ManualClock& clock_;
};

class MonitorServiceTest : public ::testing::Test {
protected:
    // The settings are shared beyond one test, so what the assertions rely on is set after
    // loading: a date format free of the machine's locale, and the source name that Messages()
    // splits on.
    void SetUp() override {
        LoadSettings(settings());
        settings().FileDateFormat = MakeFileDateFormat(QLocale::c());
        settings().LogSource = QStringLiteral("Monitor");
        settings().LogEchoList = &echo_;
        // Each cycle notes when it began, in seconds since the start.
        services_.onKill = [this] { cycleTimes_.push_back(std::lround((clock_.Now() - start_) * platform::kSecondsPerDay)); };
    }
    // echo_ dies with the fixture while the settings live on, so the pointer must not stay behind.
    void TearDown() override { settings().LogEchoList = nullptr; }

    static SharedSettings& settings() { return TheSettings(); }

    void StoreSchedule(DateTime when) {
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {QStringLiteral("NextBackup")},
                       {FileDateText(when, settings().FileDateFormat)});
    }

    QStringList Messages() const {
        QStringList messages;
        for (const QString& line : echo_.lines) messages << line.section(QStringLiteral(" Monitor: "), 1);
        return messages;
    }

    // The result of SvcStop decides whether the thread counts as terminated; a refused stop would
    // leave the loop running.
    void StopAtPass(int pass) {
        thread_.script[pass] = [this] { thread_.terminated = service_.SvcStop(); };
    }

    // Start and the watch loop until the scripted stop.
    void Run() {
        start_ = clock_.Now();
        ASSERT_TRUE(service_.SvcStart(thread_));
        service_.SvcExecute(thread_);
    }

    testing::TestSandbox sandbox_;
    platform::ManualClock clock_{At(2024, 3, 15, 10)};
    platform::ScopedClock useClock_{clock_};
    DateTime start_ = 0;
    testing::RecordingEcho echo_;
    testing::Journal journal_;
    testing::FakeServices services_{journal_};
    int serversMade_ = 0;
    std::function<void()> beforeServerMade_;
    FakeServiceThread thread_{clock_};
    // The factory runs when the loop asks for a server. The hook comes before the count, so a hook
    // that throws leaves serversMade_ unchanged.
    monitor::TvtMonitorSvc service_{settings(), services_,
                                    [this] {
                                        if (beforeServerMade_) beforeServerMade_();
                                        ++serversMade_;
                                        return std::make_unique<testing::FakeServer>(journal_);
                                    },
                                    monitor::WatchTiming{}};
    std::vector<long> cycleTimes_;
};

TEST_F(MonitorServiceTest, CyclesRunEvery30To31SecondsFromTheStart) {
    StoreSchedule(At(2024, 3, 16, 2, 30));
    StopAtPass(100);
    Run();
    // A 30-second interval checked once a second puts the cycles 31 seconds apart. The next would
    // come at 124, after the stop at pass 100.
    EXPECT_THAT(cycleTimes_, ElementsAre(31, 62, 93));
    EXPECT_EQ(Messages(), QStringList({"Status. Started. Next backup time: " + FormatDateIfSet("c", At(2024, 3, 16, 2, 30)),
                                       "Status. Stopped"}));
    EXPECT_EQ(serversMade_, 1);
    EXPECT_EQ(journal_.back(), "Destroyed");  // when the loop ends
}

TEST_F(MonitorServiceTest, StartingWithoutAScheduleStoresOneTomorrowBeforeFour) {
    ASSERT_TRUE(service_.SvcStart(thread_));
    const DateTime stored = ParseFileDate(
        RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("NextBackup"), QString()));
    EXPECT_GE(stored, At(2024, 3, 16));
    EXPECT_LE(stored, At(2024, 3, 16, 3, 59, 59));
    EXPECT_EQ(Messages(), QStringList{"Status. Started. Next backup time: " + FormatDateIfSet("c", stored)});
}

TEST_F(MonitorServiceTest, NoCycleRunsWhilePausedAndTheNextComes30SecondsAfterResuming) {
    StoreSchedule(At(2024, 3, 16, 2, 30));
    // The host blocks the service thread between pause and continue.
    thread_.script[40] = [this] {
        ASSERT_TRUE(service_.SvcPause());
        clock_.AdvanceSeconds(100);
        ASSERT_TRUE(service_.SvcContinue());
    };
    StopAtPass(200);
    Run();
    EXPECT_THAT(cycleTimes_, ElementsAre(31, 171, 202, 233, 264, 295));
    EXPECT_EQ(Messages().mid(1), QStringList({"Status. Paused", "Status. Resumed", "Status. Stopped"}));
}

TEST_F(MonitorServiceTest, AnErrorInTheLoopIsLoggedAndTheLoopGoesOn) {
    StoreSchedule(At(2024, 3, 16, 2, 30));
    beforeServerMade_ = [this] {
        // serversMade_ is still 0 at the second attempt, but the -1 is stored by then, so the
        // factory goes through. The throw comes before the kill step, so the failed cycle notes no
        // time itself.
        if (serversMade_ == 0 && cycleTimes_.empty()) {
            cycleTimes_.push_back(-1);  // the failed attempt
            throw std::runtime_error("No memory for the server connection.");
        }
    };
    StopAtPass(70);
    Run();
    EXPECT_THAT(cycleTimes_, ElementsAre(-1, 62));
    EXPECT_EQ(Messages().mid(1), QStringList({"Error. No memory for the server connection.", "Status. Stopped"}));
}

// The tick count wraps every 49.7 days; a count below the last one starts a cycle at once.
TEST_F(MonitorServiceTest, ATickCountThatWrapsStartsACycle) {
    constexpr double kMsPerDay = 86400000.0;
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    const auto base = static_cast<std::uint64_t>(std::llround(clock_.Now() * kMsPerDay));
    // Moves forward to the next count that is 5000 below the wrap. If base is already past that
    // point, the subtraction wraps at 2^64, a multiple of 2^32, so the remainder is still right.
    const std::uint64_t fiveSecondsBeforeWrap = base + ((kWrap - 5000 - base % kWrap) % kWrap);
    clock_.Set(static_cast<double>(fiveSecondsBeforeWrap) / kMsPerDay);
    ASSERT_EQ(monitor::TickCount(), kWrap - 5000);
    // The clock moved less than 50 days on from 15 March, so this schedule is still ahead and no
    // backup mixes in.
    StoreSchedule(At(2024, 6, 1));
    StopAtPass(40);
    Run();
    // After five seconds the count drops from near 2^32 to 0, below the last one, and a cycle
    // starts; the next follows 31 seconds later.
    EXPECT_THAT(cycleTimes_, ElementsAre(5, 36));
}

TEST(MonitorServiceDefinition, IsTheServiceVtMonitorSvcWithTheVersionInItsName) {
    SharedSettings settings;
    const platform::ServiceDefinition definition = monitor::MonitorServiceDefinition(settings);
    EXPECT_EQ(definition.name, "vtMonitorSvc");
    EXPECT_EQ(definition.displayName, "Vantrel Monitor " + settings.VersionText.toStdString());
    EXPECT_EQ(definition.waitHintMs, 2000u);
    EXPECT_TRUE(definition.acceptsPause);
}

struct TimingCase {
    const char* name;
    QVariant cycle;  // stored values; invalid: not stored
    QVariant sleep;
    std::uint32_t cycleMs;
    std::uint32_t sleepMs;
};

// Stored values count only between zero and the default: 500 and 50 are taken, 0 and -5 leave the
// defaults, 60000 and 5000 come out as 30000 and 1000.
TEST(WatchTiming, MachineSettingsCanOnlyShortenTheDefaults) {
    const TimingCase cases[] = {
        {"not set", {}, {}, 30000, 1000},
        {"shorter", 500, 50, 500, 50},
        {"zero and negative", 0, -5, 30000, 1000},
        {"longer", 60000, 5000, 30000, 1000},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so that values written by one do not reach the next.
        testing::TestSandbox sandbox;
        if (c.cycle.isValid())
            RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey,
                           {QStringLiteral("MonitorCycleMilliseconds"), QStringLiteral("MonitorSleepMilliseconds")}, {c.cycle, c.sleep});
        const monitor::WatchTiming timing = monitor::LoadWatchTiming();
        EXPECT_EQ(timing.cycleIntervalMs, c.cycleMs);
        EXPECT_EQ(timing.sleepMs, c.sleepMs);
    }
}

}  // namespace
}  // namespace vantrel
