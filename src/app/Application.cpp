/*
 * Sets the program's name, icon and default font at startup, and wraps event delivery so that an
 * exception from a handler goes to the desktop set by SetDesktop instead of unwinding through Qt's
 * event loop.
 */
#include "app/Application.h"

#include <QIcon>

#include "app/DesignFont.h"
#include "app/QtSynchronize.h"

namespace varnel {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("varnel"));
    setDesktopFileName(QStringLiteral("varnel"));
    setWindowIcon(QIcon(QStringLiteral(":/varnel.svg")));
    setFont(DesignFont(8));
    InstallQtSynchronize();
}

TApplication::~TApplication() { RemoveQtSynchronize(); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (desktop_ != nullptr) ReportEscapedError(*desktop_, std::current_exception());
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

}  // namespace varnel
