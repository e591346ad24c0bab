/*
 * Turns the platform queue's wake-up into a queued CheckSynchronize call on the application
 * object, and posts nothing while no such object exists, as during shutdown.
 */
#include "app/QtSynchronize.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/Synchronize.h"

namespace varnel {

void InstallQtSynchronize() {
    SetSynchronizeAvailable(true);
    SetSynchronizeWakeUp([] {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

void RemoveQtSynchronize() {
    SetSynchronizeWakeUp(nullptr);
    SetSynchronizeAvailable(false);
}

}  // namespace varnel
