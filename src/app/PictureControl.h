// TPictureControl, a picture drawn stretched over the whole control on a see-through
// background: the program picture and the logo.
#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace varnel {

class TPictureControl : public QWidget {
    Q_OBJECT

public:
    // resource: an SVG picture, usually one of the program's resources (":/...").
    explicit TPictureControl(const QString& resource, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
};

}  // namespace varnel
