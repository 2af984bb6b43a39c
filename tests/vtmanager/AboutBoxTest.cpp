// The About box on the offscreen platform against a real update site on loopback: both layouts,
// the keys that close it, its links, and the "&Update" button starting the signed installer.
#include "ModalDialogDriver.h"
#include "vtmanager/about_box/aboutsvr.h"
#include "vtmanager/about_box/about_info/AboutInfo.h"
#include "vtmanager/dialogs/OpenDocument.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "RecordingEcho.h"
#include "SigningKeys.h"
#include "TestSandbox.h"
#include "UpdateSiteProcess.h"

#include "base/EventLog.h"
#include "base/PathText.h"
#include "base/RegistryAccess.h"
#include "base/update/UpdateCheck.h"
#include "base/update/UpdateInstall.h"
#include "platform/Clock.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel::monitor {
namespace {

namespace fs = std::filesystem;

// The only layout sum that uses these two is the centred "&Close" button: (409 - 131) / 2 puts its
// left edge at x = 139.
constexpr int kBoxWidth = 409;
constexpr int kButtonWidth = 131;

class AboutBoxTest : public ::testing::Test {
protected:
    // LoadSettings comes first, so that the values set below it are the ones the box sees.
    // TheSettings() is shared by the whole process, while gtest builds a new fixture for each
    // test, so LatestVersion is set back to 0 here rather than carried over from an earlier test.
    AboutBoxTest() {
        SharedSettings& settings = TheSettings();
        LoadSettings(settings);
        settings.ProductTitle = QStringLiteral("Vantrel Server");
        settings.LogSource = QStringLiteral("ServerGUI");
        settings.LogEchoList = &echo_;
        settings.LatestVersion = 0;
        exeFolder_ = sandbox_.root() / "Vantrel Server";
        fs::create_directories(exeFolder_);
        settings.ExeFolder = FromPath(exeFolder_) + QLatin1Char('/');
        // Names and values pair up by position. The version check and the installer download both
        // point to the loopback site.
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey,
                       {"UpdateCheckAddress", "UpdateDownloadAddress", "UpdatePublisher"},
                       {site_.Address(), site_.Address(), "Vantrel Software"});
    }
    // LogEchoList is a plain pointer to echo_, and the members are destroyed after this body.
    // Clearing it here keeps later log lines from going to a dead object.
    ~AboutBoxTest() override { TheSettings().LogEchoList = nullptr; }

    void SiteAnnounces(const std::string& version) {
        testing::WriteTextFile(site_.root() / "vantrelserver.version", version);
    }

    // An installer on the site that notes where it ran, signed by the publisher when asked.
    void SiteOffersInstaller(bool signedByPublisher) {
        // The order matters: the signature is made over the finished installer file, so the file
        // has to be written before SignDetached runs. The path of marker_ is built into the
        // program, which is how a test can tell that it ran.
        const fs::path installer = site_.root() / kInstallerFileName.toStdString();
        testing::WriteTextFile(installer, testing::ProgramThatNotesItsStart(marker_));
        const testing::SigningKey publisher =
            testing::MakeSigningKey(sandbox_.root() / "keys", "publisher", QStringLiteral("Vantrel Software"));
        // The certificate is registered in the unsigned case too, so the two cases differ only in
        // whether a signature lies on the site.
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"UpdatePublisherCertificate"},
                       {FromPath(publisher.certificate)});
        if (signedByPublisher) testing::SignDetached(publisher, installer);
    }

    // The installer runs as a process of its own, so its marker can appear well after the click
    // has returned. The loop looks every 100 ms, at most 600 times, which is about 60 seconds, and
    // ends as soon as the file exists.
    bool WaitForMarker() const {
        for (int waited = 0; waited < 600 && !fs::exists(marker_); ++waited) QThread::msleep(100);
        return fs::exists(marker_);
    }

    // Keep sandbox_ first: site_ and marker_ are initialised from its root in declaration order,
    // and it is destroyed last, after the site's process object.
    testing::TestSandbox sandbox_;
    testing::UpdateSiteProcess site_{sandbox_.root() / "site"};
    testing::RecordingEcho echo_;
    fs::path exeFolder_;
    fs::path marker_ = sandbox_.root() / "installer-ran.txt";
};

TEST_F(AboutBoxTest, ShowsTheProductAndItsContacts) {
    TVTAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Vantrel Server Monitor"));
    EXPECT_EQ(box.size(), QSize(409, 331));
    EXPECT_EQ(box.cxImage1->pixmap().deviceIndependentSize().toSize(), QSize(198, 108));
    EXPECT_EQ(box.Version->text(), QStringLiteral("Vantrel Server ") + TheSettings().VersionText);
    EXPECT_FALSE(box.LCopy->text().isEmpty());
    EXPECT_TRUE(box.SendMail->text().contains(TheSettings().SupportMailAddress));
    // The subject's blanks must be written as %20 for the link to be a valid URL.
    // TheLinksGoToTheDesktopsHandlers checks the decoded form.
    EXPECT_EQ(box.MailLink(), QStringLiteral("mailto:") + TheSettings().SupportMailAddress +
                                  QStringLiteral("?subject=About%20Vantrel%20Server%20Monitor"));
    EXPECT_TRUE(box.WebLink().startsWith(QLatin1String("https://")));
    EXPECT_TRUE(box.OvcURL1->text().contains(QStringLiteral("href=\"") + box.WebLink() + QLatin1Char('"')));
    EXPECT_TRUE(box.OvcURL1->text().contains(QLatin1String(">www.vantrel.com<"))) << box.OvcURL1->text().toStdString();
    EXPECT_FALSE(box.lSuppPhone->text().isEmpty());
    EXPECT_EQ(box.CloseBtn->text(), QStringLiteral("&Close"));
    EXPECT_EQ(box.CloseBtn->size(), QSize(131, 42));
}

// The box asks the site each time it opens (a forced check, whatever the last check time).
TEST_F(AboutBoxTest, OffersTheUpdateOnlyWhenTheSiteHasANewerVersion) {
    // The "2021.6" row fixes how versions compare: as decimal numbers, so 2021.6 is 2021.60 and
    // beats 2021.57. Comparing the parts after the dot as whole numbers would put 6 below 57 and
    // offer nothing.
    const struct {
        const char* what;
        const char* announced;  // nullptr: no version file (404)
        bool site;
        bool offered;
        const char* text;
    } cases[] = {
        {"a newer version with blanks", "  2021.58 \n", true, true, "New version 2021.58 available"},
        {"a shorter, higher number", "2021.6", true, true, "New version 2021.60 available"},
        {"the same version", "2021.57", true, false, ""},
        {"an error page", "<html>Not found</html>", true, false, ""},
        {"no version file", nullptr, true, false, ""},
        {"no update site set", "2021.58", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts without a version file, so the nullptr case can't find the one from
        // the round before. Removing a file that doesn't exist is no error.
        fs::remove(site_.root() / "vantrelserver.version");
        if (c.announced != nullptr) SiteAnnounces(c.announced);
        RegWriteValues(RegistryRoot::LocalMachine, kProductRegistryKey, {"UpdateCheckAddress"},
                       {c.site ? site_.Address() : QString()});
        // The last check is recorded as having happened just now, so an offer in this round shows
        // that the box did not wait for the next check to fall due.
        RegWriteValues(RegistryRoot::CurrentUser, kProductRegistryKey, {LastCheckValueName(kUpdateProgramName)},
                       {FileDateText(platform::Now(), TheSettings().FileDateFormat)});
        TVTAboutBox box;
        box.show();

        EXPECT_EQ(box.UpdateBtn->isVisible(), c.offered);
        EXPECT_EQ(box.lUpdate->isVisible(), c.offered);
        EXPECT_TRUE(box.CloseBtn->isVisible());
        if (c.offered) {
            EXPECT_EQ(box.lUpdate->text(), QLatin1String(c.text));
            // QRect::bottom() is y + height - 1, so a label that touches the lower edge ends at
            // height() - 1, not at height().
            EXPECT_EQ(box.lUpdate->geometry().bottom(), box.height() - 1) << "along the bottom edge";
            EXPECT_EQ(box.UpdateBtn->text(), QStringLiteral("&Update"));
            EXPECT_EQ(box.UpdateBtn->size(), QSize(131, 42));
            EXPECT_LT(box.UpdateBtn->geometry().right(), box.CloseBtn->x());
            EXPECT_EQ(box.UpdateBtn->y(), box.CloseBtn->y());
        } else {
            EXPECT_EQ(box.CloseBtn->x(), (kBoxWidth - kButtonWidth) / 2) << "centred";
        }
    }
}

TEST_F(AboutBoxTest, Keys13And7CloseTheBoxWithOk) {
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int result;
    } cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), QDialog::Accepted},
        {"character 7", Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"), QDialog::Accepted},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVTAboutBox box;
        box.show();
        // Rejected is 0, which is also the result of a fresh dialog. Starting from -1 makes the
        // Escape row prove that the key really set the result.
        box.setResult(-1);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&box, &press);
        EXPECT_EQ(box.result(), c.result);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST_F(AboutBoxTest, TheLinksGoToTheDesktopsHandlers) {
    QList<QUrl> opened;
    // The lambda fills the list by reference, so the list is declared first and outlives the
    // opener. Returning true reports each link as opened.
    const ScopedDocumentOpener desktop([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    TVTAboutBox box;
    box.show();
    emit box.SendMail->linkActivated(box.MailLink());
    emit box.OvcURL1->linkActivated(box.WebLink());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].path(), TheSettings().SupportMailAddress);
    EXPECT_EQ(opened[0].query(QUrl::FullyDecoded), QStringLiteral("subject=About Vantrel Server Monitor"));
    EXPECT_EQ(opened[1], QUrl(box.WebLink()));
}

TEST_F(AboutBoxTest, UpdateStartsTheSignedInstallerAndAsksTheProgramToClose) {
    SiteAnnounces("2021.58");
    SiteOffersInstaller(true);
    TVTAboutBox box;
    box.show();
    // Without an offer the rest of the test means nothing, so it stops here instead of clicking a
    // hidden button.
    ASSERT_TRUE(box.UpdateBtn->isVisible());
    QSignalSpy closing(&box, &TVTAboutBox::UpdateStarted);

    box.UpdateBtn->click();

    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    ASSERT_TRUE(WaitForMarker()) << echo_.lines.join('\n').toStdString();
    // The first line of the marker is the folder the installer noted, which has to be the
    // program's own folder, here without the trailing slash that ExeFolder carries.
    EXPECT_EQ(testing::ReadTextFile(marker_), exeFolder_.string() + "\n0\n");
    EXPECT_EQ(TheSettings().BusyCount, 0) << "the download held the count down and gave it back";
}

TEST_F(AboutBoxTest, AnUnsignedInstallerIsNotStartedAndTheProgramStays) {
    SiteAnnounces("2021.58");
    SiteOffersInstaller(false);
    TVTAboutBox box;
    box.show();
    QSignalSpy closing(&box, &TVTAboutBox::UpdateStarted);

    box.UpdateBtn->click();

    EXPECT_EQ(closing.count(), 0);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(echo_.Count(QStringLiteral("Error. Error installing update.")), 1);
    // The refused installer must not stay behind in the program's folder, where someone could
    // start it by hand.
    EXPECT_FALSE(fs::exists(exeFolder_ / kInstallerFileName.toStdString()));
    // A program started by mistake would need a moment to write its marker, so the test waits
    // before it concludes that nothing ran.
    QThread::msleep(300);
    EXPECT_FALSE(fs::exists(marker_));
}

// The site announces 2021.58 but holds no installer file, so the offer appears and the download
// then ends in a 404.
TEST_F(AboutBoxTest, ADownloadThatFailsIsShownInAnErrorBox) {
    SiteAnnounces("2021.58");
    TVTAboutBox box;
    box.show();
    QString shown;
    // The handler has to be set before the click, because the modal error box opens inside click()
    // and holds it up until reject() closes the box.
    testing::WhenModalOpens<TTimerDlg>([&shown](TTimerDlg& error) {
        shown = error.MessageText();
        error.reject();
    });
    box.UpdateBtn->click();
    EXPECT_TRUE(shown.contains(QLatin1String("404"))) << shown.toStdString();
    EXPECT_EQ(echo_.Count(QStringLiteral("Error. Error installing update.")), 1);
    EXPECT_TRUE(fs::is_empty(exeFolder_));
}

// Pictures for a person to look at: build/<dir>/screenshots/about-box-update.png (the box
// offering an update) and about-box.png (no newer version: "&Close" alone).
TEST_F(AboutBoxTest, WritesScreenshotsOfBothLayouts) {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    // 2021.58 gives the layout with the offer and 2021.57, the running version, the one without
    // it. The file name follows what the box shows, so a missing offer would write about-box.png
    // twice.
    for (const char* announced : {"2021.58", "2021.57"}) {
        SiteAnnounces(announced);
        TVTAboutBox box;
        box.show();
        const QString path =
            QStringLiteral(SCREENSHOT_DIR) +
            (box.UpdateBtn->isVisible() ? QStringLiteral("/about-box-update.png") : QStringLiteral("/about-box.png"));
        ASSERT_TRUE(box.grab().save(path));
        std::printf("Screenshot: %s\n", qPrintable(path));
    }
}

}  // namespace
}  // namespace vantrel::monitor
