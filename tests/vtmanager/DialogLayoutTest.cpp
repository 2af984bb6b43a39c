// The rules of the message dialog that need no window: the placement figures, the button
// table, the countdown caption and the clipboard text.
#include "vtmanager/dialogs/DialogButtons.h"
#include "vtmanager/dialogs/DialogLayout.h"
#include "vtmanager/dialogs/TimerDialogText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

// Checks the pure functions behind a message dialog with fixed inputs and exact expected results.
// The layout tests start from one shared input, change a few fields, and compare the rectangles
// from `LayOutDialog` with sums written out from margins, spacings and button sizes. The other
// tests walk small tables covering button captions and result codes, the countdown, message
// clean-up and the clipboard copy. No test keeps state for another, so they can run in any order.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << '(' << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ')';
}
// Declared in the global namespace because that is where `QSize` lives: GoogleTest finds `PrintTo`
// by argument-dependent lookup and would miss an overload inside `vantrel::monitor`.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }

namespace vantrel::monitor {
namespace {

TEST(DialogLayout, MultiplyDivideRoundsToNearest) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    // Halves round away from zero on both sides: 10 x 7 / 4 = 17.5 gives 18, and -10 gives -18.
    // Plain integer division would give 17 and -17. The case 10 x 13 / 8 = 16.25 shows that
    // smaller fractions round down.
    for (const Case& c : {Case{8, 7, 4, 14}, Case{10, 7, 4, 18}, Case{50, 7, 4, 88}, Case{10, 13, 8, 16},
                          Case{14, 13, 8, 23}, Case{-10, 7, 4, -18}, Case{4, 5, 4, 5}})
        EXPECT_EQ(MultiplyDivide(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " x " << c.numerator << " / " << c.denominator;
}

// The base case has content narrower than the minimum: 14 + 32 + 18 + 100 + 14 = 178, below 200. A
// test that changes one field therefore sees the effect of that field alone.
DialogLayoutInput ShortErrorBox() {
    DialogLayoutInput input;
    input.averageCharWidth = 7;
    input.charHeight = 16;
    input.textSize = QSize(100, 16);
    input.hasIcon = true;
    input.buttonCount = 1;
    input.widestButtonCaption = 20;
    return input;
}

TEST(DialogLayout, ShortMessageGetsTheMinimumWidthAndTheIconHeight) {
    // The height stacks top margin 16, icon 32, spacing 20, button 28 and bottom margin 16, 112 in
    // all. The icon counts here because it is taller than the 16 of text.
    const DialogLayout layout = LayOutDialog(ShortErrorBox());
    // margins 14 and 16, spacings 18 and 20, button 88 x 28
    EXPECT_EQ(layout.client, QSize(200, 28 + 32 + 20 + 2 * 16));
    EXPECT_EQ(layout.icon, QRect(14, 16, 32, 32));
    EXPECT_EQ(layout.message, QRect(14 + 32 + 18, 16, 100, 16));
    // An assertion rather than an expectation, since the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(layout.buttons.size(), 1);
    EXPECT_EQ(layout.buttons[0], QRect((200 - 88) / 2, 32 + 16 + 20, 88, 28));
}

TEST(DialogLayout, RightToLeftMirrorsIconAndMessage) {
    DialogLayoutInput input = ShortErrorBox();
    input.rightToLeft = true;
    const DialogLayout layout = LayOutDialog(input);
    // Mirroring is x = client width - left-to-right x - item width. The icon moves from 14 to 154
    // and the text from 64 to 36, which keeps the gap of 18 between them (36 + 100 + 18 = 154).
    // The vertical positions stay.
    EXPECT_EQ(layout.icon, QRect(200 - 14 - 32, 16, 32, 32));
    EXPECT_EQ(layout.message, QRect(200 - 64 - 100, 16, 100, 16));
}

TEST(DialogLayout, WideCaptionsWidenEveryButtonAndTheRow) {
    DialogLayoutInput input = ShortErrorBox();
    input.buttonCount = 3;
    input.widestButtonCaption = 100;
    input.hasIcon = false;
    const DialogLayout layout = LayOutDialog(input);
    // The widest caption plus 8 exceeds the usual 88, and all buttons share the result.
    EXPECT_EQ(layout.buttonWidth, 108);
    // Three buttons, two gaps of 7 and two margins make 366, so here the button row sets the width
    // and not the text or the minimum of 200.
    EXPECT_EQ(layout.client.width(), 3 * 108 + 2 * 7 + 2 * 14);
    ASSERT_EQ(layout.buttons.size(), 3);
    EXPECT_EQ(layout.buttons[0].left(), 14);
    // `QRect::right()` is x + width - 1, hence the + 1: the third button starts at 14 + 2 x 115 =
    // 244 and ends at 352 = 366 - 14.
    EXPECT_EQ(layout.buttons[2].right() + 1, layout.client.width() - 14);
    EXPECT_EQ(layout.message, QRect(14, 16, 100, 16));  // no icon: text at the margin
    EXPECT_EQ(layout.client.height(), 28 + 16 + 20 + 2 * 16);
}

TEST(DialogLayout, LongTextSetsTheWidth) {
    DialogLayoutInput input = ShortErrorBox();
    input.textSize = QSize(400, 64);
    const DialogLayout layout = LayOutDialog(input);
    // The text of 64 is now taller than the icon, so it replaces the 32 in the height: 144. The
    // width becomes 478.
    EXPECT_EQ(layout.client, QSize(400 + 32 + 18 + 2 * 14, 28 + 64 + 20 + 2 * 16));
}

TEST(DialogButtons, TableOfNamesCaptionsAndResults) {
    struct Case {
        DialogButton button;
        const char* name;
        const char* caption;
        int result;
    };
    // The ampersand marks the mnemonic and belongs to the caption only, never to the name. "N&o to
    // All" uses the o, which keeps it apart from "&No".
    const Case cases[] = {
        {DialogButton::Yes, "Yes", "&Yes", 6},          {DialogButton::No, "No", "&No", 7},
        {DialogButton::OK, "OK", "OK", 1},              {DialogButton::Cancel, "Cancel", "Cancel", 2},
        {DialogButton::Abort, "Abort", "&Abort", 3},    {DialogButton::Retry, "Retry", "&Retry", 4},
        {DialogButton::Ignore, "Ignore", "&Ignore", 5}, {DialogButton::All, "All", "&All", 8},
        {DialogButton::NoToAll, "NoToAll", "N&o to All", 9},
        {DialogButton::YesToAll, "YesToAll", "Yes to &All", 10},
        {DialogButton::Help, "Help", "&Help", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonName(c.button), QString::fromLatin1(c.name));
        EXPECT_EQ(ButtonCaption(c.button), QString::fromLatin1(c.caption)) << c.name;
        EXPECT_EQ(ButtonResult(c.button), c.result) << c.name;
    }
}

TEST(DialogButtons, CaptionsOfTheTypes) {
    EXPECT_EQ(DialogCaption(DialogType::Warning), "Warning");
    EXPECT_EQ(DialogCaption(DialogType::Error), "Error");
    EXPECT_EQ(DialogCaption(DialogType::Information), "Information");
    EXPECT_EQ(DialogCaption(DialogType::Confirmation), "Confirm");
    EXPECT_EQ(DialogIconOf(DialogType::Custom), DialogIcon::None);
    EXPECT_EQ(DialogIconOf(DialogType::Error), DialogIcon::StopSign);
}

TEST(TimerDialogText, CountdownCaptionDuringTheLastTwentySeconds) {
    struct Case {
        int timeout, ticks;
        const char* caption;
    };
    // Remaining time is timeout minus ticks, and the caption shows it from 20 downwards: 120 - 99
    // = 21 stays plain, 120 - 100 = 20 appears. A timeout below 20 counts from the start, and 0
    // means no countdown.
    for (const Case& c : {Case{120, 0, "Error"}, Case{120, 99, "Error"}, Case{120, 100, "Error (closing in 20)"},
                          Case{120, 119, "Error (closing in 1)"}, Case{10, 1, "Error (closing in 9)"},
                          Case{0, 500, "Error"}})
        EXPECT_EQ(CountdownCaption(QStringLiteral("Error"), c.timeout, c.ticks), QString::fromLatin1(c.caption))
            << c.timeout << "/" << c.ticks;
    EXPECT_FALSE(CountdownExpired(120, 119));
    EXPECT_TRUE(CountdownExpired(120, 120));
    EXPECT_FALSE(CountdownExpired(0, 100000));
}

TEST(TimerDialogText, ShownMessage) {
    struct Case {
        const char* message;
        int timeout;
        const char* shown;
    };
    // Only a literal %d is replaced, at each occurrence and only with a nonzero timeout; other
    // percent signs, as in an escaped URL, pass through untouched. A lone \r becomes \n, and \r\n
    // becomes one line break, not two.
    const Case cases[] = {
        {"Closing in %d seconds", 120, "Closing in 120 seconds"},
        {"%d, %d", 60, "60, 60"},
        {"http://example.com/my%20file.zip", 120, "http://example.com/my%20file.zip"},
        {"100% done, %s %D %%", 60, "100% done, %s %D %%"},
        {"Keep %d as written", 0, "Keep %d as written"},
        {"Unable to open: \r/srv/data", 60, "Unable to open: \n/srv/data"},
        {"one\r\ntwo\nthree", 60, "one\ntwo\nthree"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownMessageText(QString::fromLatin1(c.message), c.timeout), QString::fromLatin1(c.shown)) << c.message;
}

TEST(TimerDialogText, ErrorCodeFollowsTheMessage) {
    EXPECT_EQ(WithErrorCode(QStringLiteral("Disk full."), 5), "Disk full. Error Code: 5");
    EXPECT_EQ(WithErrorCode(QStringLiteral("Disk full."), std::nullopt), "Disk full.");
}

TEST(TimerDialogText, ClipboardTextWithoutMnemonics) {
    const QString rule = QStringLiteral("---------------------------\r\n");
    // Each caption is followed by three blanks, the last one too, and lines end in \r\n.
    EXPECT_EQ(DialogClipboardText(QStringLiteral("Confirm"), QStringLiteral("Save?"),
                                  {QStringLiteral("&Yes"), QStringLiteral("N&o to All"), QStringLiteral("Yes to &All")}),
              rule + "Confirm\r\n" + rule + "Save?\r\n" + rule + "Yes   No to All   Yes to All   \r\n" + rule);
}

}  // namespace
}  // namespace vantrel::monitor
