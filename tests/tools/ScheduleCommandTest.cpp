// vtctl schedule: the shared backup schedule printed and moved, as operators and tests do it.
#include "QtPrinters.h"
#include "TestSandbox.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"

#include "platform/Clock.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Runs vtctl schedule as a child process and compares its output and exit status with the
// NextBackup value in the registry. RunVtctl yields what the command said, and Stored reads the
// same value from the test's own process, so both sides have to see one sandbox. A TestSandbox
// must therefore be alive before either is called.
struct Result {
    int exitCode = -1;
    QString out;
};

// vtctl in the test's sandbox (inherited through VANTREL_SANDBOX).
Result RunVtctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VTCTL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

QString Stored() {
    return RegReadValue(RegistryRoot::LocalMachine, kProductRegistryKey, QStringLiteral("NextBackup"), QString());
}

TEST(ScheduleCommand, PrintsTheStoredTimeAndDrawsOneWhenNoneIsStored) {
    testing::TestSandbox sandbox;
    // Read before vtctl runs: a midnight in between can only move the drawn day later, which the
    // lower bound below allows.
    const DateTime today = platform::DateOf(platform::Now());
    const Result first = RunVtctl({"schedule"});
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, Stored() + "\n");
    const DateTime drawn = ParseFileDate(first.out.trimmed());
    // Tomorrow before 04:00 (or the day after, when the test ran across midnight).
    EXPECT_GE(drawn, today + 1);
    // The time is a fraction of a day, so 04:00 is 4.0 / 24, about 0.167.
    EXPECT_LT(platform::TimeOf(drawn), 4.0 / 24);
    // The first run stored what it drew; a second draw would almost surely give another time.
    EXPECT_EQ(RunVtctl({"schedule"}).out, first.out);
}

TEST(ScheduleCommand, SetStoresTheTimeInEitherFormAndRefusesOthers) {
    const struct {
        QStringList arguments;
        int exitCode;
        QString stored;  // empty: nothing stored
    } cases[] = {
        {{"schedule", "--set", "2024.03.15 02.13.14"}, 0, "2024.03.15 02.13.14"},
        {{"schedule", "--set", "2024-03-16 02:13"}, 0, "2024.03.16 02.13.00"},
        {{"schedule", "--set", "2024-03-17T00:00:00"}, 0, "2024.03.17"},
        {{"schedule", "--set", "tomorrow"}, 2, ""},
        {{"schedule", "--set", "2024.02.30 01.00.00"}, 2, ""},
        {{"schedule", "--set"}, 2, ""},
        {{"schedule", "now"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // A sandbox for each case, so that a refused time cannot find the value an earlier case
        // stored.
        testing::TestSandbox sandbox;
        const Result result = RunVtctl(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(Stored(), c.stored);
        if (c.exitCode == 0) {
            EXPECT_EQ(result.out, c.stored + "\n");
        }
    }
}

}  // namespace
}  // namespace vantrel
