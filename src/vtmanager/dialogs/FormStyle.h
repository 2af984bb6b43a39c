// What the product's windows share in how they are built: the fonts they were drawn for, and
// the edge-to-edge boxes their panels stack in.
#pragma once

#include <QFont>

namespace vantrel::monitor {

// Tahoma at 13 pixels: the main window, the About box and the table viewer.
QFont TahomaFont();
// "MS Sans Serif" at 8 points: the repair and cloud backup windows.
QFont SansSerifFont();
// Takes away a box's margins and spacing, so that its panels meet edge to edge; returns it.
template <typename Box>
Box* Flush(Box* box) {
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

}  // namespace vantrel::monitor
