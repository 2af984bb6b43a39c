// OpenDocument with the desktop replaced: what it asks the desktop to open, and the notice it
// shows when that fails.
#include "vtmanager/dialogs/OpenDocument.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "ModalDialogDriver.h"
#include "QtPrinters.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel::monitor {
namespace {

using vantrel::testing::WhenModalOpens;

TEST(OpenDocument, FailureMessageByExactPrefix) {
    struct Case {
        const char* target;
        const char* text;
    };
    const Case cases[] = {
        {"http://example.com/update%20notes.html", "Unable to open your web browser: "},
        {"HTTP://example.com/", "Unable to open: "},
        {"https://example.com/", "Unable to open: "},
        {"mailto:support@example.com", "Unable to open your email client: "},
        {"Mailto:support@example.com", "Unable to open: "},
        {"/srv/vantrel/data/", "Unable to open: "},
        {"", "Unable to open: "},
    };
    for (const Case& c : cases) {
        const QString target = QString::fromLatin1(c.target);
        EXPECT_EQ(OpenFailureMessage(target), QString::fromLatin1(c.text) + "\r" + target);
    }
}

TEST(OpenDocument, AddressesStayAddressesAndPathsBecomeFiles) {
    EXPECT_EQ(DocumentUrl(QStringLiteral("http://example.com/a%20b.zip")).toEncoded(), "http://example.com/a%20b.zip");
    EXPECT_EQ(DocumentUrl(QStringLiteral("mailto:support@example.com")).scheme(), "mailto");
    EXPECT_EQ(DocumentUrl(QStringLiteral("/srv/vantrel/data/")), QUrl::fromLocalFile(QStringLiteral("/srv/vantrel/data/")));
    // A percent sign in a path is plain text: "50%25 done" must not turn into "50% done".
    EXPECT_EQ(DocumentUrl(QStringLiteral("/srv/50%25 done/")).toLocalFile(), "/srv/50%25 done/");
    EXPECT_TRUE(DocumentUrl(QStringLiteral("C:\\vantrel\\data\\")).isLocalFile()) << "a drive letter is no scheme";
}

TEST(OpenDocument, OpensThroughTheDesktop) {
    QList<QUrl> asked;
    const ScopedDocumentOpener desktop([&asked](const QUrl& url) {
        asked.append(url);
        return true;
    });
    EXPECT_TRUE(OpenDocument(QStringLiteral("/srv/vantrel/backup/")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toLocalFile(), "/srv/vantrel/backup/");
}

TEST(OpenDocument, FailureBeepsAndShowsTheNotice) {
    struct Case {
        const char* target;
        const char* shown;
    };
    const ScopedDocumentOpener desktop([](const QUrl&) { return false; });
    // The expected texts have a line feed where OpenFailureMessage puts a carriage return, because
    // ShownMessage() is checked here, not MessageText().
    for (const Case& c : {Case{"http://example.com/", "Unable to open your web browser: \nhttp://example.com/"},
                          Case{"mailto:a@example.com", "Unable to open your email client: \nmailto:a@example.com"}}) {
        QString caption;
        QString shown;
        // Has to be set up before OpenDocument, which stays in the notice's modal loop until OK is
        // clicked.
        WhenModalOpens<TTimerDlg>([&caption, &shown](TTimerDlg& dialog) {
            caption = dialog.windowTitle();
            shown = dialog.ShownMessage();
            dialog.Button(DialogButton::OK)->click();
        });
        EXPECT_FALSE(OpenDocument(QString::fromLatin1(c.target)));
        EXPECT_EQ(caption, "Information");
        EXPECT_EQ(shown, QString::fromLatin1(c.shown));
    }
}

TEST(OpenDocument, OverlongTargetIsRefusedNotCut) {
    bool asked = false;
    const ScopedDocumentOpener desktop([&asked](const QUrl&) { return asked = true; });
    // The slash plus kMaxDocumentTargetLength - 1 letters is exactly the limit, which is still
    // accepted; the "b" added below makes it one too long.
    const QString longest = QStringLiteral("/") + QString(kMaxDocumentTargetLength - 1, QLatin1Char('a'));
    EXPECT_TRUE(OpenDocument(longest));
    // The accepted target has set the flag, so it is cleared to show that the refused one never
    // reaches the desktop.
    asked = false;
    QString message;
    WhenModalOpens<TTimerDlg>([&message](TTimerDlg& dialog) {
        message = dialog.MessageText();
        dialog.Button(DialogButton::OK)->click();
    });
    EXPECT_FALSE(OpenDocument(longest + QLatin1Char('b')));
    EXPECT_FALSE(asked);
    // The notice names the target in full, including the character that made it too long.
    EXPECT_EQ(message, OpenFailureMessage(longest + QLatin1Char('b')));
}

}  // namespace
}  // namespace vantrel::monitor
