// Finding a window's controls by the names the window is known by (their objectName), since
// the controls themselves are the window's private members.
#pragma once

#include <QWidget>
#include <QtGlobal>

namespace varnel::test {

// The window's child of that class and name; a missing one stops the program at once.
template <class Control>
Control* FindControl(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("%s has no control %s", qPrintable(window.objectName()), name);
    return control;
}

}  // namespace varnel::test
