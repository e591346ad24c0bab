// Keeps the user's hands off a window while a conversion run works on its list: input, drops
// and closing are refused, while paints, moves and resizes go on as usual.
#pragma once

#include <QObject>

class QWidget;

namespace varnel {

class TRunInputGuard : public QObject {
    Q_OBJECT

public:
    // Guards the window and its children until destroyed.
    explicit TRunInputGuard(QWidget& window);
    ~TRunInputGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
};

}  // namespace varnel
