// The product's logo, drawn at the size it is shown: a time-clock face beside the name.
#pragma once

#include <QPixmap>
#include <QSize>

namespace vantrel::monitor {

QPixmap DrawVantrelLogo(QSize size, qreal devicePixelRatio = 1.0);

}  // namespace vantrel::monitor
