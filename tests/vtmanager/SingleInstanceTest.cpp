// One server monitor per computer: a second start shows the running window and ends; a copy
// that holds the lock but cannot be reached is reported instead of started twice.
#include "vtmanager/main_window/SingleInstance.h"

#include "TestSandbox.h"

#include "base/PathText.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantrel::monitor {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString Folder() const { return FromPath(sandbox_.root()) + QLatin1Char('/'); }

    testing::TestSandbox sandbox_;
};

TEST_F(SingleInstanceTest, ASecondProgramStartShowsTheRunningWindowAndEnds) {
    SingleInstance running(FromPath(sandbox_.root() / "appdata" / "Vantrel") + QLatin1Char('/'));
    // The program's own folders, where vtmanager looks for the marker.
    std::filesystem::create_directories(sandbox_.root() / "appdata" / "Vantrel");
    ASSERT_EQ(running.TryClaim(), SingleInstance::Claim::kFirst);
    int shown = 0;
    running.Listen([&shown] { ++shown; });

    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QEventLoop loop;
    QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    second.start(QStringLiteral(VTMANAGER_PATH), {});
    loop.exec();  // the running copy answers from this loop
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(shown, 1);
}

// The first copy listens only once its window is set up; a second start in that moment waits
// for it instead of taking it for a copy of another session.
TEST_F(SingleInstanceTest, ASecondStartWhileTheFirstIsStillStartingIsShownTheFirst) {
    std::filesystem::create_directories(sandbox_.root() / "appdata" / "Vantrel");
    SingleInstance running(FromPath(sandbox_.root() / "appdata" / "Vantrel") + QLatin1Char('/'));
    ASSERT_EQ(running.TryClaim(), SingleInstance::Claim::kFirst);
    int shown = 0;

    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QEventLoop loop;
    QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&second, &QProcess::started, &loop, [&] {
        // Listening begins a moment after the second copy found the lock taken.
        QTimer::singleShot(3000, &loop, [&] { running.Listen([&shown] { ++shown; }); });
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    second.start(QStringLiteral(VTMANAGER_PATH), {});
    loop.exec();
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(shown, 1);
}

// A lock file that cannot be opened is said, not thrown out of main.
TEST_F(SingleInstanceTest, ALockFileThatCannotBeOpenedIsReported) {
    std::filesystem::create_directories(sandbox_.root() / "vtmanager.lock");  // a folder where the file goes
    SingleInstance instance(Folder());
    EXPECT_EQ(instance.TryClaim(300), SingleInstance::Claim::kLockUnavailable);
    EXPECT_TRUE(instance.LockError().contains(QStringLiteral("vtmanager.lock"))) << instance.LockError().toStdString();
}

TEST_F(SingleInstanceTest, ACopyThatDoesNotAnswerIsNotJoined) {
    SingleInstance first(Folder());
    ASSERT_EQ(first.TryClaim(), SingleInstance::Claim::kFirst);  // holds the lock, never listens
    SingleInstance second(Folder());
    EXPECT_EQ(second.TryClaim(300), SingleInstance::Claim::kOtherUnreachable);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstCopyEnds) {
    {
        SingleInstance first(Folder());
        ASSERT_EQ(first.TryClaim(), SingleInstance::Claim::kFirst);
        first.Listen([] {});
    }
    SingleInstance next(Folder());
    EXPECT_EQ(next.TryClaim(), SingleInstance::Claim::kFirst);
    next.Listen([] {});  // over the socket file the first copy left
}

}  // namespace
}  // namespace vantrel::monitor
