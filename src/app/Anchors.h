// Anchored controls: a control keeps its distance to the chosen sides of its parent while the
// parent is resized, and stretches when anchored to two opposite sides. The windows keep their
// fixed design geometry this way instead of handing it to Qt's layouts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

namespace varnel {

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
inline constexpr TAnchors akAll = akLeft | akTop | akRight | akBottom;

// Anchors a child to sides of its parent. Call it once the parent has its design size and the
// child its design geometry; both are remembered as the reference.
void SetAnchors(QWidget* control, TAnchors anchors);

// The geometry of an anchored control for a parent size, from its design geometry and the
// parent's design size. Without left and right anchors the control keeps its horizontal centre
// in proportion; the same holds vertically.
QRect AnchoredGeometry(const QRect& design, const QSize& parentDesign, const QSize& parentNow, TAnchors anchors);

// Watches one parent's resizes and moves its anchored children.
class TAnchorKeeper : public QObject {
    Q_OBJECT

public:
    explicit TAnchorKeeper(QWidget* parent);
    void Add(QWidget* control, TAnchors anchors);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TAnchored {
        QPointer<QWidget> Control;
        QRect Design;
        TAnchors Anchors;
    };
    QWidget* parent_;
    QSize parentDesign_;
    QVector<TAnchored> controls_;
};

}  // namespace varnel
