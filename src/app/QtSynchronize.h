// Connects the platform's queue of UI-thread steps to Qt's event loop: a step queued from
// another thread posts a call that runs the queue on the application's thread.
#pragma once

namespace varnel {

// Installs the wake-up; the application object must exist.
void InstallQtSynchronize();
// Stops running steps (threads waiting for one are released) and removes the wake-up.
void RemoveQtSynchronize();

}  // namespace varnel
