// "vtctl update" run as a real process in a sandbox against an update site on loopback, from a
// copy of vtctl in an installation folder with a blank in its name (the installer lands there).
#include "QtPrinters.h"
#include "SigningKeys.h"
#include "TestSandbox.h"
#include "UpdateSiteProcess.h"

#include "base/PathText.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs vtctl update from an installation folder inside the sandbox against a local site process,
// and checks the messages, the exit status and the number of requests the site received. The
// fixture's constructor puts vtctl in place, Run starts that copy, and Set stores a setting
// through vtctl itself, so a test has to set the site's address before it expects any request.
// Files written under the site's root are what the site offers.
struct UpdateRun {
    int exitCode = -1;
    QString out;
};

class UpdateCommandTest : public ::testing::Test {
protected:
    UpdateCommandTest() {
        fs::create_directories(installed_);
        fs::copy_file(VTCTL_PATH, installed_ / "vtctl");
    }

    UpdateRun Run(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        // Only HOME is replaced; the rest of the environment, with the sandbox's variable in it,
        // passes on to vtctl.
        environment.insert("HOME", FromPath(sandbox_.root() / "home"));
        process.setProcessEnvironment(environment);
        process.start(FromPath(installed_ / "vtctl"), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        // Both streams are joined, standard output first, so the order of the text does not show
        // which line was printed earlier.
        return {process.exitCode(),
                QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
    }

    void Set(const QString& assignment) {
        ASSERT_EQ(Run({"settings", "--set", assignment}).exitCode, 0) << assignment.toStdString();
    }

    // Declared first because the two members below take their paths from its root; the
    // constructor's body runs after all three exist.
    testing::TestSandbox sandbox_;
    testing::UpdateSiteProcess site_{sandbox_.root() / "site"};
    fs::path installed_ = sandbox_.root() / "Vantrel Server";
};

TEST_F(UpdateCommandTest, CheckSaysWhatTheSiteHasAndKeepsTheThreeDayLimit) {
    testing::WriteTextFile(site_.root() / "vantrelserver.version", " 2021.58\n");
    UpdateRun run = Run({"update", "check"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "No update site is set (UpdateCheckAddress); nothing was asked.\n");
    // The version file is already there, so an empty request list shows that the missing address
    // alone kept vtctl from asking.
    EXPECT_TRUE(site_.Requests().isEmpty());

    const QString address = site_.Address().chopped(1);  // the setting adds the final slash
    const UpdateRun set = Run({"settings", "--set", "UpdateCheckAddress=" + address});
    EXPECT_EQ(set.out, "UpdateCheckAddress=" + site_.Address() + "\n");
    // The refused address must leave the stored one in place: the check that follows still reaches
    // the site.
    EXPECT_NE(Run({"settings", "--set", "UpdateCheckAddress=ftp://127.0.0.1/"}).exitCode, 0);

    run = Run({"update", "check"});
    EXPECT_EQ(run.exitCode, 0);
    // The file holds a leading blank and a line end around 2021.58; neither shows in the answer.
    EXPECT_EQ(run.out, "Latest version: 2021.58\nThis version: 2021.57\nNewer: yes\n");
    run = Run({"update", "check"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("Not due: last checked ")) << run.out.toStdString();
    // Still one request: the second check answered from the stored time without asking the site.
    EXPECT_EQ(site_.Requests().size(), 1);

    testing::WriteTextFile(site_.root() / "vantrelserver.version", "2021.57");
    run = Run({"update", "check", "--force"});
    EXPECT_EQ(run.out, "Latest version: 2021.57\nThis version: 2021.57\nNewer: no\n");

    fs::remove(site_.root() / "vantrelserver.version");
    run = Run({"update", "check", "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("vtctl: Error. Could not read " + site_.Address() + "vantrelserver.version"))
        << run.out.toStdString();
    // One check that was due and two forced ones; the forced one that found no file counts as a
    // request as well.
    EXPECT_EQ(site_.Requests().size(), 3);
}

TEST_F(UpdateCommandTest, InstallStartsOnlyAnInstallerSignedByThePublisher) {
    const testing::SigningKey publisher =
        testing::MakeSigningKey(sandbox_.root() / "keys", "publisher", "Vantrel Software");
    Set("UpdateDownloadAddress=" + site_.Address());
    Set("UpdatePublisher=Vantrel Software");
    Set("UpdatePublisherCertificate=" + FromPath(publisher.certificate));
    const fs::path marker = sandbox_.root() / "installer-ran.txt";
    const fs::path installer = site_.root() / "vantrelserver.run";
    // Offered without a signature first. The program leaves the marker file behind when it runs,
    // which is how the test notices a start.
    testing::WriteTextFile(installer, testing::ProgramThatNotesItsStart(marker));

    UpdateRun run = Run({"update", "install"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("vtctl: Error. Error installing update.")) << run.out.toStdString();
    // A refused download must not stay in the installation folder, where someone could start it by
    // hand.
    EXPECT_FALSE(fs::exists(installed_ / "vantrelserver.run"));

    // The signature covers the installer's bytes, so the file must not be written again after this
    // step.
    testing::SignDetached(publisher, installer);
    run = Run({"update", "install"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("vtctl: Status. Downloading update...")) << run.out.toStdString();
    // vtctl may return before the installer has written its marker; up to 600 waits of 100 ms give
    // it a minute.
    for (int waited = 0; waited < 600 && !fs::exists(marker); ++waited) QThread::msleep(100);
    EXPECT_EQ(testing::ReadTextFile(marker), installed_.string() + "\n0\n");
    // The option --force belongs to the check; with install it is bad usage, status 2.
    EXPECT_EQ(Run({"update", "install", "--force"}).exitCode, 2);
}

}  // namespace
}  // namespace vantrel
