// The self-closing message dialog on the offscreen platform: the countdown driven tick by tick,
// the pause on a click, Ctrl+C, the layout, the buttons, and the boxes built on it.
#include "base/BusyScope.h"
#include "vtmanager/dialogs/VTDialogs.h"

#include "ModalDialogDriver.h"
#include "QtPrinters.h"
#include "base/Settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vantrel::monitor {
namespace {

using vantrel::testing::WhenModalOpens;

// Checks the message dialog at two levels. The first tests build a TTimerDlg with
// CreateTimerDialog, show it without blocking and call CountdownTick themselves, one call for each
// second, so a two-minute countdown needs no waiting. The MessageBoxes tests go through ShowError,
// ShowInfo, ShowTimedDialog and Confirm, which return only when their box has closed; a callback
// therefore has to be registered with WhenModalOpens before the call, to read the box and end it.
// These tests also share the global BusyCount, which the fixture sets before each test and checks
// after it.
std::unique_ptr<TTimerDlg> ShownErrorBox(const QString& message = QStringLiteral("The backup failed.")) {
    auto dialog = CreateTimerDialog(message, DialogType::Error, {DialogButton::OK}, kErrorBoxSeconds);
    dialog->show();
    return dialog;
}

void Tick(TTimerDlg& dialog, int times) {
    for (int tick = 0; tick < times; ++tick) dialog.CountdownTick();
}

// A point of the dialog where no child lies: the corner inside the margins.
QPoint FreeSurface(const TTimerDlg& dialog) {
    const QPoint corner(2, 2);
    // If narrower margins put a child at (2, 2), the click tests would no longer be about the bare
    // surface. This expectation names that cause directly.
    EXPECT_EQ(dialog.childAt(corner), nullptr);
    return corner;
}

TEST(TimerDialog, CaptionCountsDownTheLastTwentySecondsThenClosesWithCancel) {
    const auto dialog = ShownErrorBox();
    EXPECT_EQ(dialog->windowTitle(), "Error");
    // Of 120 seconds, 21 are still left after tick 99, one too many for the countdown to appear in
    // the caption.
    for (int tick = 1; tick < 100; ++tick) {
        dialog->CountdownTick();
        ASSERT_EQ(dialog->windowTitle(), "Error") << "after " << tick << " seconds";
    }
    // Tick 100 leaves 120 - 100 = 20 seconds and tick 119 leaves 1, so the box is still open when
    // this loop ends.
    for (int remaining = 20; remaining >= 1; --remaining) {
        dialog->CountdownTick();
        ASSERT_EQ(dialog->windowTitle(), QStringLiteral("Error (closing in %1)").arg(remaining));
        ASSERT_TRUE(dialog->isVisible());
    }
    // Tick 120 uses up the last second. The result is cancel although OK is the only button, which
    // lets a caller tell a time-out from a click on OK.
    dialog->CountdownTick();
    EXPECT_EQ(dialog->Ticks(), 120);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), dialog_result::kCancel);
    EXPECT_FALSE(dialog->IsCountingDown());
}

TEST(TimerDialog, WithoutTimeOutItNeverClosesItself) {
    auto dialog = CreateTimerDialog(QStringLiteral("Go on?"), DialogType::Confirmation,
                                    {DialogButton::Yes, DialogButton::No}, 0);
    dialog->show();
    // Zero seconds stands for no limit. If it were taken as a time already used up, the box would
    // close during these ticks or show a countdown in its caption.
    Tick(*dialog, 1000);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Confirm");
}

TEST(TimerDialog, ClickOnTheFreeSurfacePausesAndResumes) {
    const auto dialog = ShownErrorBox();
    Tick(*dialog, 50);
    ASSERT_TRUE(dialog->IsCountingDown());
    // The first click freezes the count at 50 and does not reset it. The second resumes from
    // there, so the next tick gives 51.
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, FreeSurface(*dialog));
    EXPECT_FALSE(dialog->IsCountingDown());
    EXPECT_EQ(dialog->Ticks(), 50);
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, FreeSurface(*dialog));
    EXPECT_TRUE(dialog->IsCountingDown());
    dialog->CountdownTick();
    EXPECT_EQ(dialog->Ticks(), 51);
}

TEST(TimerDialog, ClicksOnTheMessageTheIconOrWithTheRightButtonDoNotPause) {
    const auto dialog = ShownErrorBox();
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("Message"));
    auto* image = dialog->findChild<QLabel*>(QStringLiteral("Image"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(image, nullptr);
    QTest::mouseClick(message, Qt::LeftButton, {}, message->rect().center());
    QTest::mouseClick(image, Qt::LeftButton, {}, image->rect().center());
    // QTest delivers this click to the dialog itself, although the point lies on the message
    // label. The dialog thus has to judge by the position and cannot count on the label to take
    // the click.
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, message->geometry().center());
    // The point is one where a left click does pause, so the button alone makes the difference
    // here.
    QTest::mouseClick(dialog.get(), Qt::RightButton, {}, FreeSurface(*dialog));
    EXPECT_TRUE(dialog->IsCountingDown());
    EXPECT_TRUE(dialog->isVisible());
}

TEST(TimerDialog, ControlCPutsTheDialogOnTheClipboard) {
    const auto dialog = CreateTimerDialog(QStringLiteral("Replace the files?"), DialogType::Warning,
                                          {DialogButton::Yes, DialogButton::No, DialogButton::YesToAll}, 60);
    dialog->show();
    // Emptied first, so that text left by an earlier test cannot pass for a copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dialog.get(), Qt::Key_C, Qt::ControlModifier);
    // Lines end in CR LF, and three spaces follow each button caption, the last one too. Joining
    // the captions with a separator would lose the trailing spaces and not match.
    const QString rule = QStringLiteral("---------------------------\r\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              rule + "Warning\r\n" + rule + "Replace the files?\r\n" + rule + "Yes   No   Yes to All   \r\n" + rule);

    // Without this the text of the first copy would still be there, and the check below would fail
    // whatever the key did.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dialog.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "only Ctrl+C copies";
}

TEST(TimerDialog, ShortMessageIsTwoHundredPixelsWideInside) {
    const auto dialog = ShownErrorBox(QStringLiteral("Done."));
    // The text is far narrower than this, so the minimum width decides.
    EXPECT_EQ(dialog->width(), 200);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "a dialog border does not resize";
}

TEST(TimerDialog, LongMessageWrapsWithinHalfTheScreen) {
    // Sixty spaces, each replaced by the five characters of "word ", make a message of 300
    // characters with a place to wrap after each word.
    const auto dialog = ShownErrorBox(QString(60, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_LE(message->width(), halfScreen);
    EXPECT_GT(message->height(), 2 * message->fontMetrics().height()) << "wrapped onto several lines";
    EXPECT_GT(dialog->width(), 200);
    const QRect ok = dialog->Button(DialogButton::OK)->geometry();
    EXPECT_GE(ok.top(), message->geometry().bottom()) << "buttons below the text";
    EXPECT_LE(ok.bottom(), dialog->height());
    // Compares the gap left of the button with the gap right of it. One pixel is allowed because
    // an odd remainder cannot be halved: 201 free pixels split into 100 and 101.
    EXPECT_LE(std::abs(ok.left() - (dialog->width() - ok.left() - ok.width())), 1) << "button row centred";
}

TEST(TimerDialog, MessageShownWithTheTimeOutForPercentD) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // The first text has its %d replaced by the full time-out of 120. The second contains %20s,
    // which a printf-style formatter would read as a string conversion of width 20, with no string
    // to fill it; it has to come through unchanged.
    for (const Case& c : {Case{"This box closes in %d seconds.", "This box closes in 120 seconds."},
                          Case{"Download http://example.com/new%20setup.exe failed.",
                               "Download http://example.com/new%20setup.exe failed."}}) {
        const auto dialog = ShownErrorBox(QString::fromLatin1(c.message));
        EXPECT_EQ(dialog->ShownMessage(), QString::fromLatin1(c.shown));
        // MessageText still returns the text as it was passed in, with its %d, while ShownMessage
        // has the number filled in.
        EXPECT_EQ(dialog->MessageText(), QString::fromLatin1(c.message));
    }
}

TEST(TimerDialog, ButtonsInTableOrderAnswerTheirResults) {
    const std::vector<DialogButton> order(kAllDialogButtons.begin(), kAllDialogButtons.end());
    for (DialogButton clicked : order) {
        // Help does not close the box, so the checks after the click would fail for it;
        // HelpLeavesTheDialogOpen covers it.
        if (clicked == DialogButton::Help) continue;
        // Built anew for each button, since the click at the end closes the dialog. The set has to
        // hold every button of the table, because the inner loop looks each one up.
        auto dialog = CreateTimerDialog(QStringLiteral("All buttons"), DialogType::Custom,
                                        {DialogButton::Yes, DialogButton::No, DialogButton::OK, DialogButton::Cancel,
                                         DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore,
                                         DialogButton::All, DialogButton::NoToAll, DialogButton::YesToAll,
                                         DialogButton::Help},
                                        60);
        // Below any valid position, so that a first button at x = 0 would still pass the strict
        // comparison.
        int previousLeft = -1;
        for (DialogButton button : order) {
            QPushButton* pushButton = dialog->Button(button);
            ASSERT_NE(pushButton, nullptr);
            EXPECT_EQ(pushButton->objectName(), ButtonName(button));
            EXPECT_EQ(pushButton->text(), ButtonCaption(button));
            EXPECT_GT(pushButton->x(), previousLeft) << "left to right in table order";
            previousLeft = pushButton->x();
        }
        dialog->show();
        dialog->Button(clicked)->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), ButtonResult(clicked)) << ButtonName(clicked).toStdString();
    }
}

TEST(TimerDialog, HelpLeavesTheDialogOpen) {
    auto dialog = CreateTimerDialog(QStringLiteral("?"), DialogType::Information,
                                    {DialogButton::OK, DialogButton::Help}, 60);
    dialog->show();
    dialog->Button(DialogButton::Help)->click();
    EXPECT_TRUE(dialog->isVisible());
}

TEST(TimerDialog, DefaultAndCancelButtonsOfTheSets) {
    // Works as a marker only while no dialog_result has this value.
    constexpr int kStaysOpen = -1;
    struct Case {
        DialogButtons buttons;
        const char* defaultName;  // "" for none
        const char* cancelName;
        int escapeResult;
    };
    // Escape gives the cancel button's answer: OK where it stands alone, No beside Yes, and Cancel
    // wherever that is present. Abort, Retry and Ignore have a default but no cancel button, so
    // Escape leaves them open.
    const Case cases[] = {
        {{DialogButton::OK}, "OK", "OK", dialog_result::kOK},
        {{DialogButton::OK, DialogButton::Cancel}, "OK", "Cancel", dialog_result::kCancel},
        {{DialogButton::Yes, DialogButton::No}, "Yes", "No", dialog_result::kNo},
        {{DialogButton::Yes, DialogButton::No, DialogButton::Cancel}, "Yes", "Cancel", dialog_result::kCancel},
        {{DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore}, "Retry", "", kStaysOpen},
        {{DialogButton::Yes, DialogButton::YesToAll, DialogButton::NoToAll}, "Yes", "", kStaysOpen},
        {{DialogButton::Help}, "", "", kStaysOpen},
    };
    for (const Case& c : cases) {
        const auto dialog = CreateTimerDialog(QStringLiteral("Which?"), DialogType::Confirmation, c.buttons, 60);
        // A set without such a button gives an empty name here, so its absence is checked by the
        // same comparison as a name.
        const QString defaultName = dialog->DefaultButton() ? dialog->DefaultButton()->objectName() : QString();
        const QString cancelName = dialog->CancelButton() ? dialog->CancelButton()->objectName() : QString();
        EXPECT_EQ(defaultName, QString::fromLatin1(c.defaultName));
        EXPECT_EQ(cancelName, QString::fromLatin1(c.cancelName));
        if (dialog->DefaultButton() != nullptr) {
            EXPECT_TRUE(dialog->DefaultButton()->isDefault());
        }

        dialog->show();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        if (c.escapeResult == kStaysOpen) {
            EXPECT_TRUE(dialog->isVisible()) << "Escape without a cancel button, default " << c.defaultName;
        } else {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), c.escapeResult) << c.cancelName;
        }
    }
}

TEST(TimerDialog, CloseBoxAnswersCancel) {
    const auto dialog = ShownErrorBox();
    // Closing the window answers cancel even with OK as the only button, whereas Escape answers OK
    // for that same set.
    dialog->close();
    EXPECT_EQ(dialog->result(), dialog_result::kCancel);
}

TEST(TimerDialog, StaysOnTopWithTheMessageFont) {
    const auto dialog = ShownErrorBox();
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog->font(), QApplication::font("QMessageBox"));
    auto* image = dialog->findChild<QLabel*>(QStringLiteral("Image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(32, 32));
    // The custom type has no icon and no caption of its own; the application's display name takes
    // the caption's place.
    const auto custom = CreateTimerDialog(QStringLiteral("Plain"), DialogType::Custom, {DialogButton::OK}, 60);
    EXPECT_EQ(custom->findChild<QLabel*>(QStringLiteral("Image")), nullptr);
    EXPECT_EQ(custom->windowTitle(), QGuiApplication::applicationDisplayName());
}

// What a modal box showed while it was open, and what the busy count was meanwhile.
struct SeenBox {
    QString caption;
    QString message;
    // No test expects -1, so a callback that never ran cannot pass for a time-out or busy count of
    // 0.
    qint32 timeout = -1;
    QString defaultButton;
    qint32 busyCount = -1;
};

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override { TheSettings().BusyCount = 1; }  // as the main window holds it
    // Runs after each test of this fixture, including the one that throws, so none has to check
    // the restored count itself.
    void TearDown() override { EXPECT_EQ(TheSettings().BusyCount, 1) << "BusyCount restored"; }

    // Runs `show` with `answer` clicked in the box it opens, and returns what the box showed.
    template <typename Show>
    SeenBox Answered(DialogButton answer, Show show) {
        SeenBox seen;
        // Capturing seen by reference is sound because the callback runs inside show(), while this
        // frame still exists.
        WhenModalOpens<TTimerDlg>([&seen, answer](TTimerDlg& dialog) {
            // Taken before the click, which closes the box. The values follow the field order of
            // SeenBox, so reordering its fields would mix them up here.
            seen = {dialog.windowTitle(), dialog.ShownMessage(), dialog.TimeoutSeconds(),
                    dialog.DefaultButton() ? dialog.DefaultButton()->objectName() : QString(),
                    TheSettings().BusyCount};
            dialog.Button(answer)->click();
        });
        show();
        return seen;
    }
};

TEST_F(MessageBoxes, ShowErrorWithCode) {
    const SeenBox seen = Answered(DialogButton::OK, [] { ShowError(QStringLiteral("Cannot stop the server."), 5); });
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.message, "Cannot stop the server. Error Code: 5");
    EXPECT_EQ(seen.timeout, 120);
    EXPECT_EQ(seen.busyCount, 0) << "the timer must skip its ticks while the box is open";
}

TEST_F(MessageBoxes, ShowErrorWithoutCodeAndShowInfo) {
    // With no code passed, nothing may be appended to the message.
    SeenBox seen = Answered(DialogButton::OK, [] { ShowError(QStringLiteral("No folder selected")); });
    EXPECT_EQ(seen.message, "No folder selected");
    seen = Answered(DialogButton::OK, [] { ShowInfo(QStringLiteral("You have the latest version.")); });
    EXPECT_EQ(seen.caption, "Information");
    EXPECT_EQ(seen.timeout, 60);
    EXPECT_EQ(seen.busyCount, 0);
}

TEST_F(MessageBoxes, ShowTimedDialogAnswersTheButtonClicked) {
    int result = 0;
    const SeenBox seen = Answered(DialogButton::Retry, [&result] {
        result = ShowTimedDialog(QStringLiteral("The file is in use."), DialogType::Warning,
                                 {DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore}, 30);
    });
    EXPECT_EQ(result, dialog_result::kRetry);
    EXPECT_EQ(seen.caption, "Warning");
    EXPECT_EQ(seen.busyCount, 0);
}

TEST_F(MessageBoxes, ConfirmDefaultsAndAnswers) {
    struct Case {
        bool yesIsDefault;
        DialogButton answer;
        const char* defaultButton;
        bool confirmed;
    };
    // Crosses both defaults with both answers: yesIsDefault changes which button is the default,
    // but not what a click returns.
    for (const Case& c : {Case{false, DialogButton::Yes, "No", true}, Case{false, DialogButton::No, "No", false},
                          Case{true, DialogButton::Yes, "Yes", true}, Case{true, DialogButton::No, "Yes", false}}) {
        // Starts as the opposite of the expected answer, so the check fails if the assignment
        // below never happens.
        bool confirmed = !c.confirmed;
        const SeenBox seen = Answered(c.answer, [&confirmed, &c] {
            confirmed = Confirm(QStringLiteral("Stop the server?"), c.yesIsDefault);
        });
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(seen.caption, "Confirm");
        EXPECT_EQ(seen.message, "Stop the server?");
        EXPECT_EQ(seen.timeout, 0) << "a question waits for its answer";
        EXPECT_EQ(seen.defaultButton, QString::fromLatin1(c.defaultButton));
        EXPECT_EQ(seen.busyCount, 0);
    }
}

TEST_F(MessageBoxes, ConfirmEscapeAndCloseBoxMeanNo) {
    WhenModalOpens<TTimerDlg>([](TTimerDlg& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    // Yes is the default in both calls, so the false result shows that Escape and closing do not
    // fall back on the default button.
    EXPECT_FALSE(Confirm(QStringLiteral("Repair the database?"), true));
    WhenModalOpens<TTimerDlg>([](TTimerDlg& dialog) { dialog.close(); });
    EXPECT_FALSE(Confirm(QStringLiteral("Repair the database?"), true));
}

TEST_F(MessageBoxes, TimedOutBoxAnswersCancel) {
    // Sixty ticks from inside the open box use up its whole time, and its closing lets the
    // blocking call return.
    WhenModalOpens<TTimerDlg>([](TTimerDlg& dialog) { Tick(dialog, dialog.TimeoutSeconds()); });
    EXPECT_EQ(ShowTimedDialog(QStringLiteral("Gone soon"), DialogType::Information, {DialogButton::OK}, 60),
              dialog_result::kCancel);
}

TEST_F(MessageBoxes, BusyScopeRestoresTheCountOnAnException) {
    try {
        // Its destructor runs as the exception unwinds the block, before the handler is entered.
        // The handler can stay empty because TearDown checks that the count is 1 again.
        const BusyScope busy;
        EXPECT_EQ(TheSettings().BusyCount, 0);
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace
}  // namespace vantrel::monitor
