/*
 * Draws a percentage bar by hand: SetProgress clamps and stores the value and schedules a repaint,
 * and paintEvent splits the area inside the frame at that value.
 */
#include "app/Gauge.h"

#include <QPainter>
#include <algorithm>

namespace varnel {

namespace {

const QColor kFilled(0, 0, 255);
const QColor kEmpty(255, 255, 255);
const QColor kFrame(0, 0, 0);

}  // namespace

// paintEvent covers the whole widget, so Qt need not erase the background first, which avoids
// flicker.
TGauge::TGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TGauge::SetProgress(int value) {
    value = std::clamp(value, MinValue, MaxValue);
    if (value == progress_) return;
    progress_ = value;
    update();
}

QString TGauge::Text() const { return QStringLiteral("%1%").arg(progress_); }

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(kFrame);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1.
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    if (inner.isEmpty()) return;

    // Rounds down: 33 of 100 on an inner width of 150 fills 49 pixels, and the bar is full only at
    // 100.
    const int filledWidth = inner.width() * (progress_ - MinValue) / (MaxValue - MinValue);
    const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
    const QRect empty(inner.left() + filledWidth, inner.top(), inner.width() - filledWidth, inner.height());
    painter.fillRect(filled, kFilled);
    painter.fillRect(empty, kEmpty);

    // The text is drawn twice, each time clipped to one part, in the other part's colour.
    const QString text = Text();
    painter.setFont(font());
    painter.setClipRect(filled);
    painter.setPen(kEmpty);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(empty);
    painter.setPen(kFilled);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace varnel
