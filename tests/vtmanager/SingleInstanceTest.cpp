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
