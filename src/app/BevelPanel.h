// TBevelPanel, a plain panel whose edge is a lowered outer bevel around a raised inner one.
#pragma once

#include <QWidget>

namespace varnel {

class TBevelPanel : public QWidget {
    Q_OBJECT

public:
    explicit TBevelPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
