// The progress window and its gauge: clamping, the shown text, what the gauge paints and when,
// and the window's operations for the run.
#include <QImage>
#include <QTest>

#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/Gauge.h"

using namespace varnel;

namespace {

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    // Returning false lets the event go on to the widget; true would swallow the paint being
    // counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

}  // namespace

// The gauge is tested alone first, by its value, its pixels and its paint events, then as part of
// the progress window. There the calls are those a run makes, and the results are read from the
// label, the gauge and the button.
class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void gaugeClampsAndShowsPercent_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("above the range") << 150 << 100 << "100%";
        QTest::newRow("below the range") << -5 << 0 << "0%";
        QTest::newRow("inside") << 38 << 38 << "38%";
        QTest::newRow("top") << 100 << 100 << "100%";
    }
    void gaugeClampsAndShowsPercent() {
        QFETCH(int, value);
        QFETCH(int, shown);
        QFETCH(QString, text);
        TGauge gauge;
        // Starts from a value no row expects, so a SetProgress that ignored its input would be
        // noticed, also where 0 is expected.
        gauge.SetProgress(7);
        gauge.SetProgress(value);
        QCOMPARE(gauge.Progress(), shown);
        QCOMPARE(gauge.Text(), text);
    }

    // A dark desktop's colours, each unlike the others, all taken from the palette.
    void gaugePaintsInTheDesktopsColours() {
        TGauge gauge;
        QPalette dark;
        dark.setColor(QPalette::WindowText, QColor(200, 200, 200));
        dark.setColor(QPalette::Highlight, QColor(0, 120, 60));
        dark.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(255, 0, 255));
        gauge.setPalette(dark);
        gauge.resize(313, 25);
        // Half of 313 pixels puts the bar's end near x = 156. That leaves x = 5 on the bar and x =
        // 300 on the ground.
        gauge.SetProgress(50);
        const QImage image = gauge.grab().toImage();
        // The first and the last pixel of the 313 by 25 gauge lie on its frame, drawn in the
        // WindowText colour.
        QCOMPARE(image.pixelColor(0, 0), QColor(200, 200, 200));
        QCOMPARE(image.pixelColor(312, 24), QColor(200, 200, 200));
        QCOMPARE(image.pixelColor(5, 3), QColor(0, 120, 60));
        QCOMPARE(image.pixelColor(300, 3), QColor(30, 30, 30));
        // The centred text in the colour of selected text over the bar, of text over the rest.
        int onBar = 0;
        int onGround = 0;
        // Rows 2 to 22 keep clear of the frame. The columns stop at 155 and start again at 157,
        // leaving out the one where the bar ends.
        for (int y = 2; y < 23; ++y) {
            // Yellow text has much red and little blue, while the bar has no red at all. The wide
            // limits also accept the blended edges of letters.
            for (int x = 120; x < 156; ++x)
                if (image.pixelColor(x, y).red() > 128 && image.pixelColor(x, y).blue() < 100) ++onBar;
            // Magenta text is high in both red and blue; the ground has 30 of each and is not
            // counted.
            for (int x = 157; x < 195; ++x)
                if (image.pixelColor(x, y).red() > 128 && image.pixelColor(x, y).blue() > 128) ++onGround;
        }
        QVERIFY(onBar > 0);
        QVERIFY(onGround > 0);
    }

    void gaugeRepaintsOnlyOnChange() {
        TGauge gauge;
        gauge.resize(100, 20);
        gauge.show();
        // The first paint on showing must be over before the counter is installed, or it would be
        // counted too.
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        TPaintCounter counter;
        gauge.installEventFilter(&counter);
        gauge.SetProgress(40);
        // Waits for this paint before the next changes, as Qt may merge several updates into one
        // paint.
        QTRY_COMPARE(counter.Paints, 1);
        // Of these three calls only the one to 100 changes anything: 40 is already shown, and 250
        // is clamped to the 100 just set. The total is therefore two.
        gauge.SetProgress(40);
        gauge.SetProgress(100);
        gauge.SetProgress(250);
        // A fixed wait gives a surplus paint time to arrive; waiting just for the count to reach
        // two could end before it.
        QTest::qWait(50);
        QCOMPARE(counter.Paints, 2);
    }

    void windowShowsStatusAndHides() {
        TfrmConvert window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Converting graphic - please wait..."));
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(window.lblStatus->geometry(), QRect(72, 8, 313, 25));
        QCOMPARE(window.gauStatus->geometry(), QRect(72, 40, 313, 25));
        QCOMPARE(window.btnStop->text(), QStringLiteral("Stop"));
        QCOMPARE(window.btnStop->geometry(), QRect(310, 75, 75, 25));
        // The button ends at x = 385 and y = 100, so a window smaller than that would cut it off.
        QVERIFY(window.rect().contains(window.btnStop->geometry()));
        IProgressWindow& progress = window;
        progress.Show();
        QVERIFY(window.isVisible());
        // The run separates its lines with a carriage return, which the label shows as a line
        // feed.
        progress.SetStatusText("Converting file \"/p/a.png\" to JPG...\r(File 1 of 1)");
        progress.SetProgress(100);
        progress.RepaintNow();
        QCOMPARE(window.lblStatus->text(), QStringLiteral("Converting file \"/p/a.png\" to JPG...\n(File 1 of 1)"));
        QCOMPARE(window.lblStatus->toolTip(), window.lblStatus->text());
        QCOMPARE(window.gauStatus->Text(), QStringLiteral("100%"));
        progress.Close();
        QVERIFY(!window.isVisible());
        // Closing hides the window but leaves the gauge at its last value.
        QCOMPARE(window.gauStatus->Progress(), 100);
    }

    // A path too long for the label loses folders from its middle; the file name, the quotes
    // and "to GIF..." stay, and the tooltip holds the whole text.
    void longPathsAreElidedInTheMiddle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kept");
        const QString deep = QStringLiteral("/home/someone/Pictures/holidays/2026/summer/by the sea/day three/");
        QTest::newRow("deep folders") << deep + QStringLiteral("IMG_0042.png") << QStringLiteral("/IMG_0042.png\"");
        // Here the name alone is wider than the label, so the cut falls inside it and just the
        // extension is sure to stay.
        QTest::newRow("long file name") << QStringLiteral("/p/") + QString(120, QLatin1Char('n')) + QStringLiteral(".png")
                                        << QStringLiteral(".png\"");
        QTest::newRow("no folder") << QString(120, QLatin1Char('x')) + QStringLiteral(".png") << QStringLiteral(".png\"");
    }

    void longPathsAreElidedInTheMiddle() {
        QFETCH(QString, path);
        QFETCH(QString, kept);
        TfrmConvert window;
        const QString full = QStringLiteral("Converting file \"%1\" to GIF...\n(File 3 of 12)").arg(path);
        window.SetStatusText(full.toStdString());
        const QStringList lines = window.lblStatus->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // The path's first character survives as well: a slash in two rows, an x in the row
        // without a folder.
        QVERIFY2(lines[0].startsWith(QStringLiteral("Converting file \"/")) ||
                     lines[0].startsWith(QStringLiteral("Converting file \"x")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[0].endsWith(kept + QStringLiteral(" to GIF...")), qPrintable(lines[0]));
        // U+2026 is the ellipsis. Without this check a text that happened to fit would pass
        // untested.
        QVERIFY(lines[0].contains(QChar(0x2026)));
        // Measured in the label's own font, so the check holds whatever font the desktop uses.
        QVERIFY(window.lblStatus->fontMetrics().horizontalAdvance(lines[0]) <= window.lblStatus->width());
        QCOMPARE(lines[1], QStringLiteral("(File 3 of 12)"));
        QCOMPARE(window.lblStatus->toolTip(), full);
    }
};

VARNEL_REGISTER_QTEST(ProgressWindowTest);
#include "ProgressWindowTest.moc"
