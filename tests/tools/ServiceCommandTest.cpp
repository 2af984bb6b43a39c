// vtctl service against the real services of a sandboxed installation: what it says and the
// status it exits with when a service is missing, running, cannot start or comes back.
#include "DatabaseFixtures.h"
#include "InstalledPrograms.h"
#include "QtPrinters.h"
#include "ServerProcess.h"
#include "TestSandbox.h"

#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/Settings.h"

#include "platform/Processes.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Runs the service commands of vtctl as child processes against services installed from the
// sandbox's own program folder, and judges them by exit status, by both output streams and by the
// process list. SetUp stores free ports first, because the services and the clients read them from
// the registry. A test then installs a service before it starts it; Install and Start check their
// own success, while Run leaves the verdict to the test.
struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class ServiceCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // serverPort_ is kept in the fixture because a test may need to occupy that very port; the
        // discovery port is needed nowhere else.
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"ServerPort", "DiscoveryPort"},
                       {static_cast<int>(serverPort_), static_cast<int>(testing::FreeUdpPort())});
    }

    // vtctl in the test's sandbox (VANTREL_SANDBOX is inherited).
    RunResult Run(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(VTCTL_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
        // The streams stay apart: the service log lines come on standard output, while warnings
        // and refusals are looked for on standard error.
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    void Install(const char* service, const char* program) {
        const RunResult result = Run({"service", "install", service, "--program", programs_.Program(program)});
        // A failed ASSERT leaves only this helper. The test body goes on with the failure
        // recorded, so later failures may be mere consequences of this one.
        ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    }

    void Start(const char* service) {
        const RunResult result = Run({"service", "start", service});
        ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    }

    bool ProgramRuns(const char* program) const {
        // The whole path is compared, so a program of the same name from another folder does not
        // count.
        const std::string path = (programs_.folder() / program).string();
        for (const platform::ProcessEntry& process : platform::ProcessSnapshot())
            if (process.executable == path) return true;
        return false;
    }

    // The order of these members matters: programs_ is built from the sandbox's root, and
    // destruction in reverse order removes the programs before the sandbox.
    testing::TestSandbox sandbox_;
    testing::InstalledPrograms programs_{sandbox_.root()};
    quint16 serverPort_ = testing::FreeTcpPort();
};

TEST_F(ServiceCommandTest, TheStatusOfAServiceThatIsNotInstalledIsAFailure) {
    const RunResult result = Run({"service", "status", "FlashFilerService"});
    EXPECT_EQ(result.exitCode, 1);
    // Display name and program path are both empty for an unknown service, which leaves only the
    // separators around the state.
    EXPECT_EQ(result.out, ": Unknown \n");
    EXPECT_TRUE(result.err.contains("FlashFilerService is not installed")) << result.err.toStdString();
}

TEST_F(ServiceCommandTest, RemovingARunningServiceStopsItFirst) {
    Install("FlashFilerService", "ffsrvice");
    Start("FlashFilerService");
    ASSERT_TRUE(ProgramRuns("ffsrvice"));

    const RunResult removed = Run({"service", "remove", "FlashFilerService"});
    EXPECT_EQ(removed.exitCode, 0) << removed.out.toStdString() << removed.err.toStdString();
    // The position is kept, not just the presence: the line about deleting must come after the
    // line about stopping.
    const qsizetype stopped = removed.out.indexOf("FlashFilerService stopped.");
    ASSERT_GE(stopped, 0) << removed.out.toStdString();
    EXPECT_GT(removed.out.indexOf("FlashFilerService deleted."), stopped);
    EXPECT_FALSE(ProgramRuns("ffsrvice"));
    EXPECT_EQ(Run({"service", "status", "FlashFilerService"}).exitCode, 1);
}

// The reason sits in the service's output, which a later remove deletes: the error line has it.
TEST_F(ServiceCommandTest, AFailedStartSaysWhy) {
    // Takes the server's port before the service starts and holds it until the test ends, so the
    // start has to fail.
    QTcpServer portHolder;
    ASSERT_TRUE(portHolder.listen(QHostAddress::LocalHost, serverPort_));
    Install("FlashFilerService", "ffsrvice");

    const RunResult start = Run({"service", "start", "FlashFilerService"});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(start.out.contains(QStringLiteral("Error. Starting service. ffsrvice: Cannot listen on 127.0.0.1 port %1")
                                       .arg(serverPort_)))
        << start.out.toStdString();
}

TEST_F(ServiceCommandTest, StoppingTheServerAloneSaysThatTheMonitorStartsItAgain) {
    Install("FlashFilerService", "ffsrvice");
    Install("vtMonitorSvc", "vtmonitor");
    Start("FlashFilerService");

    // The monitor is installed but does not run yet, so nothing would start the server again and
    // no warning is due.
    const RunResult alone = Run({"service", "stop", "FlashFilerService"});
    EXPECT_EQ(alone.exitCode, 0) << alone.out.toStdString();
    EXPECT_FALSE(alone.err.contains("vtMonitorSvc")) << alone.err.toStdString();

    Start("FlashFilerService");
    Start("vtMonitorSvc");
    const RunResult watched = Run({"service", "stop", "FlashFilerService"});
    EXPECT_EQ(watched.exitCode, 0) << watched.out.toStdString();
    // The warning goes to standard error and leaves the exit status at 0, since the stop itself
    // succeeded.
    EXPECT_TRUE(watched.err.contains("vtMonitorSvc runs and starts FlashFilerService again within a minute; "
                                     "\"vtctl stop\" stops both"))
        << watched.err.toStdString();
    // Stops the monitor too, which would otherwise start the server again after the test's last
    // command.
    EXPECT_EQ(Run({"service", "stop", "vtMonitorSvc"}).exitCode, 0);
}

// A table the database server holds open is not verified or repaired: the run did not take
// place, and vtctl says who holds the table.
TEST_F(ServiceCommandTest, ARepairOfATableTheServerHoldsDoesNotRunAndNamesTheServer) {
    // LoadSettings fills in DataFolder; the sample, the alias and the table path below must all
    // name that same folder.
    SharedSettings& settings = TheSettings();
    LoadSettings(settings);
    ASSERT_EQ(Run({"sample", settings.DataFolder, "--employees", "3", "--years", "1"}).exitCode, 0);
    Install("FlashFilerService", "ffsrvice");
    Start("FlashFilerService");
    testing::RemoteChain client(DefaultServerAddress());
    client.chain.session.Open();
    client.chain.session.AddAlias(QStringLiteral("Current"), settings.DataFolder);
    client.chain.database.Open();
    db::TffTable times;
    // Opened through the server, so it is the server's process that holds the file. The table has
    // to stay open until both commands have run.
    testing::OpenTable(times, client.chain.database, "times");

    const QString table = FromPath(ToPath(settings.DataFolder) / "times.ff2");
    for (const QStringList& arguments : {QStringList{"verify", table}, QStringList{"repair", "--no-backup", table}}) {
        SCOPED_TRACE(arguments.front().toStdString());
        const RunResult run = Run(arguments);
        // Status 4 means that the run did not take place, as distinct from 1, the verdict on a
        // table with errors.
        EXPECT_EQ(run.exitCode, 4) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("because another program uses it")) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("the database server (service FlashFilerService) runs and holds the tables open"))
            << run.err.toStdString();
    }
    times.Close();
}

}  // namespace
}  // namespace vantrel
