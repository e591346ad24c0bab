// Placement of Varnel's windows: outer sizes turned into client sizes, and centring on the
// screen.
#pragma once

#include <QSize>

class QWidget;

namespace varnel {

// The frame the outer window sizes of the layouts include: a 4-pixel sizing border on every
// side and a 19-pixel caption. Qt sizes a window by its client area.
inline constexpr int kSizingFrameWidth = 2 * 4;
inline constexpr int kSizingFrameHeight = 2 * 4 + 19;

constexpr QSize ClientSizeOfSizingWindow(int outerWidth, int outerHeight) {
    return QSize(outerWidth - kSizingFrameWidth, outerHeight - kSizingFrameHeight);
}

// Moves a top-level window so that it stands in the middle of its screen's work area.
void CentreOnScreen(QWidget* window);

}  // namespace varnel
