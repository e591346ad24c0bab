/*
 * Paints the edge as two one-pixel shade panels, the raised one inset by a pixel inside the sunken
 * one.
 */
#include "app/BevelPanel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace varnel {

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), true, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), false, 1);
}

}  // namespace varnel
