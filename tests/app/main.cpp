// Runs every registered Qt Test class in one application on the offscreen platform.
#include <QApplication>
#include <QTest>

#include "TestRegistry.h"
#include "app/DesignFont.h"
#include "app/run/FormatUnits.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setFont(varnel::DesignFont(8));
    varnel::InitializeFormatUnits();
    int failures = 0;
    for (const auto& factory : varnel::test::TestClasses()) {
        const std::unique_ptr<QObject> testObject = factory();
        failures += QTest::qExec(testObject.get(), argc, argv);
    }
    varnel::FinalizeFormatUnits();
    return failures == 0 ? 0 : 1;
}
