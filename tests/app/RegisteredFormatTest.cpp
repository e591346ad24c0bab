// A format registered through its descriptor alone is known to the desktop program: the
// destination list offers it, the Options dialog has its page, the open-picture dialog's filter
// names its extension.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>

#include "FindControl.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/MainFrm.h"
#include "app/OpenPictureDialog.h"
#include "app/OutputOptionsFrm.h"
#include "support/TinyFormat.h"

using namespace varnel;
using namespace varnel::test;

class RegisteredFormatTest : public QObject {
    Q_OBJECT

private slots:
    void isOfferedEverywhereFromItsDescriptorAlone() {
        const TTinyFormatRegistration registration;
        TTestDesktop desktop;
        TfrmMain window(desktop);
        auto* formats = FindControl<QComboBox>(window, "cmbGraphicFormat");
        const int index = formats->findText(QStringLiteral("TST image (*.tst)"));
        QCOMPARE(index, formats->count() - 1);

        TfrmOutputOptions options(index, TFormatOptions{});
        QCOMPARE(options.windowTitle(), QStringLiteral("TST options"));
        QCOMPARE(FindControl<QSpinBox>(options, "speTSTGain")->value(), 1);

        TOpenPictureDialog dialog(desktop);
        QVERIFY(dialog.nameFilters().contains(QStringLiteral("Test pictures (*.tst)")));
        QVERIFY(dialog.nameFilters().first().contains(QStringLiteral("*.tst")));
        // Its preview is the picture its reader gives.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("two.tst")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("TST\x02\x01\xFF\x00\x00\x00\x00\xFF", 11));
        file.close();
        dialog.ShowPreviewOf(file.fileName());
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (2x1)"));
    }
};

VARNEL_REGISTER_QTEST(RegisteredFormatTest);
#include "RegisteredFormatTest.moc"
