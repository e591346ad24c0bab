// TGauge, a horizontal progress bar from 0 to 100 in the desktop's colours: the filled part in
// the selection colour on a text field's ground inside a one-pixel frame, the value shown
// centred as "<n>%", in each part in the colour of text on it.
#pragma once

#include <QString>
#include <QWidget>

namespace varnel {

class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget* parent = nullptr);

    int Progress() const { return progress_; }
    // Clamps to 0..100; a value equal to the current one changes nothing and repaints nothing.
    void SetProgress(int value);
    // The text the gauge shows, "<n>%".
    QString Text() const;

    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 100;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

}  // namespace varnel
