#include "app/QtRunWaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace varnel {

void TQtRunWaiter::WaitForChange(int timeoutMilliseconds) {
    const QDeadlineTimer deadline(timeoutMilliseconds);
    while (!woken_.exchange(false) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(deadline.remainingTime()));
}

void TQtRunWaiter::Wake() {
    woken_.store(true);
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
}

}  // namespace varnel
