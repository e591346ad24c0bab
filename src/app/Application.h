// TApplication, Varnel's Qt application: the application title and picture, and a last guard
// that sends errors escaping any event to the top-level error display.
#pragma once

#include <QApplication>

#include "app/Desktop.h"

namespace varnel {

class TApplication : public QApplication {
    Q_OBJECT

public:
    // Runs the steps other threads (animation painters) hand to the UI thread from its event
    // loop, until the application goes.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The desktop that shows errors escaping an event (borrowed).
    void SetDesktop(IDesktop* desktop) { desktop_ = desktop; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IDesktop* desktop_ = nullptr;
};

}  // namespace varnel
