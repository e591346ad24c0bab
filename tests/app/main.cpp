// Runs every registered Qt Test class in one application on the offscreen platform;
// VARNEL_QTEST_CLASS=<class name> runs that class alone.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"
#include "app/DesignFont.h"
#include "app/QtSynchronize.h"
#include "app/run/FormatUnits.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The windows read and write the program's settings: here in a folder of their own, never
    // in the user's.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    application.setFont(varnel::DesignFont(8));
    // As in the program: animation painters hand their painting to this thread's event loop.
    varnel::InstallQtSynchronize();
    varnel::InitializeFormatUnits();
    int failures = 0;
    const QByteArray only = qgetenv("VARNEL_QTEST_CLASS");
    for (const auto& factory : varnel::test::TestClasses()) {
        const std::unique_ptr<QObject> testObject = factory();
        if (!only.isEmpty() && only != testObject->metaObject()->className()) continue;
        failures += QTest::qExec(testObject.get(), argc, argv);
    }
    varnel::FinalizeFormatUnits();
    varnel::RemoveQtSynchronize();
    return failures == 0 ? 0 : 1;
}
