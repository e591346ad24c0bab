#include "app/QtRunWaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace varnel {

void TQtRunWaiter::WaitForChange(int timeoutMilliseconds) {
    const QDeadlineTimer deadline(timeoutMilliseconds);
    // Its timer event wakes the event loop when nothing else does before the deadline.
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.start(timeoutMilliseconds);
    // The untimed form blocks until events arrive; the timed one would spin when none do.
    while (!woken_.exchange(false) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TQtRunWaiter::Wake() {
    woken_.store(true);
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
}

}  // namespace varnel
