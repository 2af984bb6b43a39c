/*
 * Paints the logo from shapes and text instead of loading an image, so it can be made for the size
 * and pixel ratio at hand. DrawVantrelLogo prepares a transparent pixmap and gives a square at the
 * left to the clock and the remaining width to the name. The helpers work mostly in fractions of
 * their box, so the parts keep their proportions when the size changes. They share one painter,
 * whose pen, brush and font carry over, so each step sets what it needs before it draws.
 */
#include "VantrelLogo.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vantrel::monitor {
namespace {

const QColor kDeepBlue(18, 62, 122);
const QColor kBrightBlue(40, 120, 200);
const QColor kAccent(236, 140, 28);

// A clock face at ten past ten, the product's business being clock-in and clock-out times.
void DrawClock(QPainter& painter, const QRectF& box) {
    const QPointF centre = box.center();
    const qreal radius = box.width() / 2;
    QLinearGradient face(box.topLeft(), box.bottomRight());
    face.setColorAt(0, kBrightBlue);
    face.setColorAt(1, kDeepBlue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(box);
    // The white disc covers all but the outer fifth of the radius, which leaves the gradient as a
    // rim.
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, radius * 0.80, radius * 0.80);
    painter.setPen(QPen(kDeepBlue, radius * 0.06, Qt::SolidLine, Qt::RoundCap));
    for (int hour = 0; hour < 12; ++hour) {
        // Angles run clockwise from twelve. As y grows downwards, the direction is (sin, -cos):
        // hour 3 is 90 degrees and gives (1, 0), straight to the right.
        const qreal angle = qDegreesToRadians(hour * 30.0);
        // The marks at 12, 3, 6 and 9 start further in, so they come out longer; all of them end
        // at 0.72.
        const qreal inner = hour % 3 == 0 ? 0.58 : 0.66;
        painter.drawLine(centre + QPointF(qSin(angle), -qCos(angle)) * radius * inner,
                         centre + QPointF(qSin(angle), -qCos(angle)) * radius * 0.72);
    }
    const auto hand = [&](qreal degrees, qreal length, const QColor& colour, qreal width) {
        painter.setPen(QPen(colour, radius * width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = qDegreesToRadians(degrees);
        painter.drawLine(centre, centre + QPointF(qSin(angle), -qCos(angle)) * radius * length);
    };
    // At 10:10 the hour hand stands at 10 * 30 + 10 * 0.5 = 305 degrees and the minute hand at 10
    // * 6 = 60.
    hand(305, 0.40, kDeepBlue, 0.10);
    hand(60, 0.58, kDeepBlue, 0.07);
    // Drawn last so that it covers the point where the hands meet.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawEllipse(centre, radius * 0.08, radius * 0.08);
}

// The largest font of at most `pixelSize` in which `text` fits `width`: the font found on the
// computer decides how wide the name comes out.
QFont FittedFont(QFont font, int pixelSize, const QString& text, qreal width) {
    font.setPixelSize(pixelSize);
    // Shrinks one pixel at a time and stops at 8 even if the text is still too wide, so the result
    // is readable but not guaranteed to fit.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void DrawName(QPainter& painter, const QRectF& box) {
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setBold(true);
    const QFont name = FittedFont(bold, qRound(box.height() * 0.42), QStringLiteral("Vantrel"), box.width());
    painter.setFont(name);
    painter.setPen(kDeepBlue);
    // The name sits at the bottom of its box and the product line at the top of the next, so the
    // two stay close together even when FittedFont has made either smaller.
    const QRectF nameBox(box.left(), box.top(), box.width(), box.height() * 0.55);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Vantrel"));
    QFont spaced(QStringLiteral("DejaVu Sans"));
    // Set before fitting, so the measured width includes the spacing. The spacing itself does not
    // shrink with the font.
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, box.height() * 0.05);
    const QFont product = FittedFont(spaced, qRound(box.height() * 0.18), QStringLiteral("SERVER"), box.width() - 2);
    painter.setFont(product);
    painter.setPen(kAccent);
    const QRectF productBox(box.left() + 2, nameBox.bottom() + 2, box.width(), box.height() * 0.30);
    painter.drawText(productBox, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("SERVER"));
}

}  // namespace

QPixmap DrawVantrelLogo(QSize size, qreal devicePixelRatio) {
    // The pixmap holds device pixels, but once the ratio is set the painter works in logical ones:
    // 198 x 108 at ratio 2 has 396 x 216 pixels and is still drawn as 198 x 108.
    QPixmap logo(size * devicePixelRatio);
    logo.setDevicePixelRatio(devicePixelRatio);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal height = size.height();
    const qreal clock = height * 0.66;
    DrawClock(painter, QRectF(2, (height - clock) / 2, clock, clock));
    // For a logo of 198 x 108 the clock is 71.28 wide and the name box runs from 83.28 to 196,
    // which leaves the same margin of 2 as at the left.
    DrawName(painter, QRectF(clock + 12, height * 0.12, size.width() - clock - 14, height * 0.76));
    return logo;
}

}  // namespace vantrel::monitor
