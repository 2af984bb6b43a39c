/*
 * Turns font and text measurements into the client size of a message dialog and the rectangles of
 * its parts. LayOutDialog converts the spacings to pixels, sizes the client area around the wider
 * of the button row and the text block, then places icon, message and buttons from the top down. A
 * right-to-left layout mirrors the icon and the message about the final client width, while the
 * buttons keep their left-to-right order. Nothing is kept between calls.
 */
#include "DialogLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vantrel::monitor {

namespace {

// Margins, spacings and button sizes, in dialog units of a quarter character wide and an
// eighth character high.
struct DialogSpacing {
    int horizontalMargin;
    int verticalMargin;
    int horizontalSpacing;
    int verticalSpacing;
    int buttonWidth;
    int buttonHeight;
    int buttonGap;
};

// With an average width of 6 and a height of 13, the margins are 12 and 13 pixels and a button is
// 75 by 23 (14 * 13 / 8 = 22.75, rounded). The button width is shared, so one caption of 80 pixels
// widens each button to 88.
DialogSpacing SpacingFor(const DialogLayoutInput& input) {
    const int width = input.averageCharWidth;
    const int height = input.charHeight;
    constexpr int kCaptionPadding = 8;
    return {MultiplyDivide(8, width, 4),
            MultiplyDivide(8, height, 8),
            MultiplyDivide(10, width, 4),
            MultiplyDivide(10, height, 8),
            std::max(MultiplyDivide(50, width, 4), input.widestButtonCaption + kCaptionPadding),
            MultiplyDivide(14, height, 8),
            MultiplyDivide(4, width, 4)};
}

// Keeps the distance to the edge but swaps the side: x 12 and width 32 in a client 200 wide give x
// 156.
QRect Mirrored(const QRect& rect, int clientWidth) {
    return QRect(clientWidth - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

}  // namespace

int MultiplyDivide(int number, int numerator, int denominator) {
    // The product is formed in 64 bits, since two int factors can overflow an int. The denominator
    // must not be zero.
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = std::abs(std::int64_t{denominator}) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Rounding works on magnitudes and the sign is put back afterwards: -5 * 1 / 2 gives (5 + 1) /
    // 2 = 3, hence -3.
    const std::int64_t magnitude = (std::abs(product) + half) / std::abs(std::int64_t{denominator});
    return static_cast<int>(negative ? -magnitude : magnitude);
}

DialogLayout LayOutDialog(const DialogLayoutInput& input) {
    const DialogSpacing spacing = SpacingFor(input);
    DialogLayout layout;
    layout.buttonWidth = spacing.buttonWidth;

    int textBlockWidth = input.textSize.width();
    int textBlockHeight = input.textSize.height();
    if (input.hasIcon) {
        textBlockWidth += kDialogIconSize + spacing.horizontalSpacing;
        textBlockHeight = std::max(textBlockHeight, kDialogIconSize);
    }
    const int count = input.buttonCount;
    // There is one gap fewer than buttons: three of 75 with gaps of 6 take 237. Without the test,
    // a count of 0 would give a negative width.
    const int buttonRowWidth = count > 0 ? count * spacing.buttonWidth + (count - 1) * spacing.buttonGap : 0;
    const int clientWidth = std::max(std::max(buttonRowWidth, textBlockWidth) + 2 * spacing.horizontalMargin,
                                     kMinimumDialogClientWidth);
    const int clientHeight = spacing.buttonHeight + textBlockHeight + spacing.verticalSpacing + 2 * spacing.verticalMargin;
    layout.client = QSize(clientWidth, clientHeight);

    int messageLeft = spacing.horizontalMargin;
    if (input.hasIcon) {
        layout.icon = QRect(spacing.horizontalMargin, spacing.verticalMargin, kDialogIconSize, kDialogIconSize);
        messageLeft += kDialogIconSize + spacing.horizontalSpacing;
    }
    layout.message = QRect(QPoint(messageLeft, spacing.verticalMargin), input.textSize);
    if (input.rightToLeft) {
        if (input.hasIcon) layout.icon = Mirrored(layout.icon, clientWidth);
        layout.message = Mirrored(layout.message, clientWidth);
    }

    // Measured from the text block, not the message, so a one-line message beside the taller icon
    // still leaves the buttons below the icon.
    const int buttonTop = textBlockHeight + spacing.verticalMargin + spacing.verticalSpacing;
    int buttonLeft = (clientWidth - buttonRowWidth) / 2;
    for (int index = 0; index < count; ++index) {
        layout.buttons.append(QRect(buttonLeft, buttonTop, spacing.buttonWidth, spacing.buttonHeight));
        buttonLeft += spacing.buttonWidth + spacing.buttonGap;
    }
    return layout;
}

}  // namespace vantrel::monitor
