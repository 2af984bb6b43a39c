// Downloading and starting an installer against a real HTTP site on loopback, with test
// certificates made by openssl: only an installer signed by the update publisher is started;
// every other download leaves ExeFolder as it was and logs "Error installing update.".
#include "base/update/UpdateInstall.h"

#include "QtPrinters.h"
#include "RecordingEcho.h"
#include "SigningKeys.h"
#include "TestSandbox.h"
#include "UpdateSiteProcess.h"

#include "base/PathText.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ReadTextFile;
using testing::RecordingEcho;
using testing::UpdateSiteProcess;
using testing::WriteTextFile;

constexpr char kOldInstaller[] = "#!/bin/sh\n# the installer of an earlier update, never started here\nexit 1\n";

// The folder's files and their contents.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = ReadTextFile(entry.path());
    return contents;
}

bool WaitForFile(const fs::path& path) {
    for (int waited = 0; waited < 600 && !fs::exists(path); ++waited) QThread::msleep(100);
    return fs::exists(path);
}

class UpdateInstallTest : public ::testing::Test {
protected:
    UpdateInstallTest() {
        LoadSettings(settings_);
        settings_.LogSource = QStringLiteral("ServerGUI");
        settings_.LogEchoList = &echo_;
        // A folder name with a blank, as "Program Files" has.
        exeFolder_ = sandbox_.root() / "Vantrel Server";
        fs::create_directories(exeFolder_);
        settings_.ExeFolder = FromPath(exeFolder_) + QLatin1Char('/');
        WriteTextFile(exeFolder_ / "vtmanager", "the program itself");
        WriteTextFile(exeFolder_ / kInstallerFileName.toStdString(), kOldInstaller);

        update_.downloadAddress = site_.Address();
        update_.publisher = QStringLiteral("Vantrel Software");
        update_.publisherCertificate = FromPath(publisher_.certificate);
        // The installer notes where it ran, so the test sees that it was started and how.
        WriteTextFile(site_.root() / kInstallerFileName.toStdString(), testing::ProgramThatNotesItsStart(marker_));
    }

    fs::path Installer() const { return site_.root() / kInstallerFileName.toStdString(); }

    testing::TestSandbox sandbox_;
    UpdateSiteProcess site_{sandbox_.root() / "site"};
    fs::path keys_ = sandbox_.root() / "keys";
    testing::SigningKey publisher_ = testing::MakeSigningKey(keys_, "publisher", QStringLiteral("Vantrel Software"));
    fs::path marker_ = sandbox_.root() / "installer-ran.txt";
    fs::path exeFolder_;
    RecordingEcho echo_;
    SharedSettings settings_;
    UpdateSettings update_;
};

TEST_F(UpdateInstallTest, StartsAnInstallerSignedByThePublisherFromExeFolder) {
    testing::SignDetached(publisher_, Installer());

    EXPECT_EQ(DownloadAndInstall(settings_, update_, kInstallerFileName), InstallOutcome::kStarted);

    ASSERT_TRUE(WaitForFile(marker_)) << echo_.lines.join('\n').toStdString();
    EXPECT_EQ(ReadTextFile(marker_), exeFolder_.string() + "\n0\n");
    const fs::path placed = exeFolder_ / kInstallerFileName.toStdString();
    EXPECT_EQ(ReadTextFile(placed), ReadTextFile(Installer()));
    EXPECT_TRUE((fs::status(placed).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(FolderContents(exeFolder_).size(), 2u) << "no temporary file is left";
    EXPECT_EQ(echo_.Count(QStringLiteral("Status. Downloading update...")), 1);
    EXPECT_EQ(echo_.Count(kInstallFailedMessage), 0);
    EXPECT_EQ(site_.Requests(), QStringList({"/vantrelserver.run", "/vantrelserver.run.sig"}));
}

TEST_F(UpdateInstallTest, AnyOtherDownloadLeavesExeFolderAsItWas) {
    const testing::SigningKey stranger = testing::MakeSigningKey(keys_, "stranger", QStringLiteral("Somebody Else"));
    const testing::SigningKey namesake = testing::MakeSigningKey(keys_, "namesake", QStringLiteral("Vantrel Software"));
    const struct {
        const char* what;
        std::function<void()> prepare;
        QString downloadFolder;
        bool raises;  // a download error reaches the caller; a refused signature does not
        const char* reason;
    } cases[] = {
        {"signed by another certificate",
         [&] { testing::SignDetached(namesake, Installer()); },
         {},
         false,
         "is not Vantrel Software's signature"},
        {"unsigned", [] {}, {}, false, "carries no signature"},
        {"a certificate in another name",
         [&] {
             testing::SignDetached(stranger, Installer());
             update_.publisherCertificate = FromPath(stranger.certificate);
         },
         {},
         false,
         "is not that of Vantrel Software"},
        {"cut off halfway", [&] { testing::SignDetached(publisher_, Installer()); }, QStringLiteral("cut/"), true,
         "Could not read http://127.0.0.1:"},
        {"not on the site", [&] { fs::remove(Installer()); }, {}, true, "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Installer().string() + ".sig");
        update_.publisherCertificate = FromPath(publisher_.certificate);
        update_.downloadAddress = site_.Address(c.downloadFolder);
        c.prepare();
        echo_.lines.clear();
        const auto before = FolderContents(exeFolder_);

        if (c.raises) {
            EXPECT_THROW(DownloadAndInstall(settings_, update_, kInstallerFileName), UpdateDownloadError);
        } else {
            EXPECT_EQ(DownloadAndInstall(settings_, update_, kInstallerFileName), InstallOutcome::kNotVerified);
        }

        EXPECT_EQ(FolderContents(exeFolder_), before);
        EXPECT_EQ(echo_.Count(QStringLiteral("Error. ") + kInstallFailedMessage), 1)
            << echo_.lines.join('\n').toStdString();
        EXPECT_EQ(echo_.Count(QLatin1String(c.reason)), 1) << echo_.lines.join('\n').toStdString();
    }
    QThread::msleep(500);
    EXPECT_FALSE(fs::exists(marker_)) << "no installer was started";
}

TEST_F(UpdateInstallTest, WithoutADownloadAddressNothingIsFetched) {
    update_.downloadAddress.clear();
    const auto before = FolderContents(exeFolder_);
    EXPECT_THROW(DownloadAndInstall(settings_, update_, kInstallerFileName), UpdateDownloadError);
    EXPECT_EQ(FolderContents(exeFolder_), before);
    EXPECT_TRUE(site_.Requests().isEmpty());
    EXPECT_EQ(echo_.Count(kInstallFailedMessage), 1);
}

}  // namespace
}  // namespace vantrel
