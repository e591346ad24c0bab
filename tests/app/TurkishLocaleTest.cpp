// Extensions and file signatures under a Turkish locale, where the C library folds 'I' to a
// dotless i and 'i' to a dotted capital: the desktop program takes its locale from the
// environment, after the formats were registered, and must still know "UP.GIF" and "V.ICO".
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <clocale>
#include <string>

#include "FindControl.h"
#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "graphics/FileFormats.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A 1×1 GIF whose signature is written in lower case, which readers take as well.
const QByteArray kLowerCaseSignatureGif(
    "gif89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44"
    "\x01\x00\x3b",
    35);

// Sets the C library's locale for the test's lifetime, as Qt does from the environment.
class TLocaleScope {
public:
    explicit TLocaleScope(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~TLocaleScope() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace

class TurkishLocaleTest : public QObject {
    Q_OBJECT

private slots:
    void upperCaseExtensionsAreKnown() {
        const TLocaleScope turkish("tr_TR.UTF-8");
        // A missing locale fails here rather than passing without showing anything:
        // scripts/install-dependencies.sh generates it.
        QVERIFY2(turkish.Active(), "the locale tr_TR.UTF-8 is not installed");
        QVERIFY2(std::tolower('I') != 'i', "this locale folds I to i, so the test would show nothing");

        const TFileFormatsList& registry = TFileFormatsList::Instance();
        QVERIFY(registry.FindExt(ExtractExtension("UP.GIF")) != nullptr);
        QVERIFY(registry.FindExt(ExtractExtension("V.ICO")) != nullptr);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QFile::copy(TestDataFolder() + "/ico/znc-forest-favicon-4bit.ico", folder.filePath("V.ICO")));
        QVERIFY(WriteBytes(folder.filePath("UP.GIF"), kLowerCaseSignatureGif));
        // Each through the desktop program's run, to the first destination that takes it (icons
        // go to GIF only).
        const auto convert = [&](const char* name, int formatIndex) {
            TTestDesktop desktop;
            TfrmMain window(desktop);
            TfrmConvert progress;
            window.SetProgressWindow(&progress);
            FindControl<QComboBox>(window, "cmbGraphicFormat")->setCurrentIndex(formatIndex);
            window.AddFile(folder.filePath(name).toStdString());
            window.UpdateFileCount();
            window.btnConvertClick();
            return desktop.Boxes.size() == 1 ? desktop.Boxes[0].Text : std::string("more than the summary");
        };
        QCOMPARE(convert("UP.GIF", 0), std::string("1 of 1 files successfully converted to BMP"));
        QCOMPARE(convert("V.ICO", 3), std::string("1 of 1 files successfully converted to GIF"));
        QVERIFY(QFile::exists(folder.filePath("UP.BMP")));
        QVERIFY(QFile::exists(folder.filePath("V.GIF")));
    }
};

VARNEL_REGISTER_QTEST(TurkishLocaleTest);

#include "TurkishLocaleTest.moc"
