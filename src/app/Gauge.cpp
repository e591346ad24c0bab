#include "app/Gauge.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace varnel {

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
    // The desktop's colours: the bar as a selection, the rest as a text field's ground.
    const QPalette& colors = palette();
    const QColor filledColor = colors.color(QPalette::Highlight);
    const QColor emptyColor = colors.color(QPalette::Base);
    QPainter painter(this);
    const QRect outer = rect();
    painter.setPen(colors.color(QPalette::WindowText));
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    if (inner.isEmpty()) return;

    const int filledWidth = inner.width() * (progress_ - MinValue) / (MaxValue - MinValue);
    const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
    const QRect empty(inner.left() + filledWidth, inner.top(), inner.width() - filledWidth, inner.height());
    painter.fillRect(filled, filledColor);
    painter.fillRect(empty, emptyColor);

    // The text is drawn twice, each time clipped to one part, in the other part's colour.
    const QString text = Text();
    painter.setFont(font());
    painter.setClipRect(filled);
    painter.setPen(colors.color(QPalette::HighlightedText));
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(empty);
    painter.setPen(colors.color(QPalette::Text));
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace varnel
