/*
 * Filters the whole application's events while the guard lives, and swallows user input whose
 * receiver belongs to the guarded window. A dialog is its own window, so message boxes still take
 * input during the run.
 */
#include "app/RunInputGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace varnel {

TRunInputGuard::TRunInputGuard(QWidget& window) : window_(window) {
    // On the application, since input goes to the window's children as well.
    QCoreApplication::instance()->installEventFilter(this);
}

TRunInputGuard::~TRunInputGuard() { QCoreApplication::instance()->removeEventFilter(this); }

bool TRunInputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != &window_) return false;
    switch (event->type()) {
        case QEvent::Close:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Returning true only stops delivery; Qt still reads the accepted flag afterwards, so
            // it is cleared to have the close or drop refused.
            event->ignore();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

}  // namespace varnel
