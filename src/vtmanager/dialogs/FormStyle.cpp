/*
 * Builds the two fonts, one sized in pixels and the other in points.
 */
#include "FormStyle.h"

namespace vantrel::monitor {

QFont TahomaFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    return font;
}

QFont SansSerifFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

}  // namespace vantrel::monitor
