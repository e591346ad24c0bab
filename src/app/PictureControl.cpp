/*
 * The SVG is loaded once at construction and rendered again at every paint, so it stays sharp at
 * any control size.
 */
#include "app/PictureControl.h"

#include <QPainter>

namespace varnel {

TPictureControl::TPictureControl(const QString& resource, QWidget* parent) : QWidget(parent), renderer_(resource) {
    renderer_.setAspectRatioMode(Qt::IgnoreAspectRatio);
}

void TPictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&painter, QRectF(rect()));
}

}  // namespace varnel
