/*
 * Keeps child widgets at their anchored places while their parent is resized. SetAnchors finds or
 * creates the parent's one keeper, which stores each child's design geometry and filters the
 * parent's events. Each resize computes the geometry afresh from the design values rather than
 * from the current ones, so rounding never adds up.
 */
#include "app/Anchors.h"

#include <QEvent>
#include <algorithm>
#include <QWidget>

namespace varnel {

namespace {

// One axis: position and length for the anchors on its near and far side.
void Place(int designPos, int designLength, int parentDesign, int parentNow, bool nearSide, bool farSide, int& pos,
           int& length) {
    const int growth = parentNow - parentDesign;
    length = designLength;
    if (nearSide && farSide) {
        pos = designPos;
        // Shrinking stops at zero: a length of 50 in a parent going from 100 to 40 would otherwise
        // become -10.
        length = std::max(0, designLength + growth);
    } else if (farSide) {
        pos = designPos + growth;
    } else if (nearSide) {
        pos = designPos;
    } else if (parentDesign > 0) {
        // With neither side anchored the length stays and the centre scales: position 10, length
        // 20 and a parent going from 100 to 200 move the centre from 20 to 40, so the position
        // becomes 30.
        const int centre = designPos + designLength / 2;
        pos = centre * parentNow / parentDesign - designLength / 2;
    } else {
        pos = designPos;
    }
}

}  // namespace

QRect AnchoredGeometry(const QRect& design, const QSize& parentDesign, const QSize& parentNow, TAnchors anchors) {
    int x = 0;
    int width = 0;
    int y = 0;
    int height = 0;
    Place(design.x(), design.width(), parentDesign.width(), parentNow.width(), anchors & akLeft, anchors & akRight, x,
          width);
    Place(design.y(), design.height(), parentDesign.height(), parentNow.height(), anchors & akTop, anchors & akBottom,
          y, height);
    return QRect(x, y, width, height);
}

// The parent's size at the first SetAnchors call becomes the reference for every control added
// later.
TAnchorKeeper::TAnchorKeeper(QWidget* parent) : QObject(parent), parent_(parent), parentDesign_(parent->size()) {
    parent->installEventFilter(this);
}

void TAnchorKeeper::Add(QWidget* control, TAnchors anchors) {
    controls_.push_back({control, control->geometry(), anchors});
    // A control added after the parent has changed size is placed at once, as no resize event may
    // follow.
    if (parent_->size() != parentDesign_)
        control->setGeometry(AnchoredGeometry(controls_.back().Design, parentDesign_, parent_->size(), anchors));
}

bool TAnchorKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent_ && event->type() == QEvent::Resize) {
        for (const TAnchored& anchored : controls_) {
            // The QPointer turns null when a control is deleted, so its entry is skipped.
            if (anchored.Control)
                anchored.Control->setGeometry(
                    AnchoredGeometry(anchored.Design, parentDesign_, parent_->size(), anchored.Anchors));
        }
    }
    return QObject::eventFilter(watched, event);
}

void SetAnchors(QWidget* control, TAnchors anchors) {
    QWidget* parent = control->parentWidget();
    // Direct children only, or the keeper of a nested panel could be taken for this parent's.
    auto* keeper = parent->findChild<TAnchorKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    if (keeper == nullptr) keeper = new TAnchorKeeper(parent);
    keeper->Add(control, anchors);
}

}  // namespace varnel
