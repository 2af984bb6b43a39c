// Where the parts of a message dialog go, from the font's average character size, the size of
// the wrapped message and the buttons used. Every measure scales with the font through integer
// multiply-and-divide, so the dialog keeps its proportions at any font size. Pure integer
// arithmetic: TTimerDlg measures, this places, tests check the figures.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace vantrel::monitor {

inline constexpr int kDialogIconSize = 32;
inline constexpr int kMinimumDialogClientWidth = 200;

// number × numerator / denominator, rounded to the nearest integer (halves away from zero).
int MultiplyDivide(int number, int numerator, int denominator);

struct DialogLayoutInput {
    int averageCharWidth = 0;  // width of "A".."Z" and "a".."z" divided by 52
    int charHeight = 0;
    QSize textSize;            // the message wrapped within half the screen's width
    bool hasIcon = false;
    int buttonCount = 0;
    int widestButtonCaption = 0;  // pixels, of the captions as shown
    bool rightToLeft = false;
};

struct DialogLayout {
    QSize client;
    QRect icon;     // empty without an icon
    QRect message;
    QList<QRect> buttons;  // left to right
    int buttonWidth = 0;
};

DialogLayout LayOutDialog(const DialogLayoutInput& input);

}  // namespace vantrel::monitor
