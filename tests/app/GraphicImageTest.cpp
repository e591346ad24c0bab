// From Varnel graphics to Qt images: every pixel format's colours, transparency over the
// background, the pixel budget, and the anchor arithmetic of the windows.
#include <QDir>
#include <QFile>
#include <QTest>

#include "Fixtures.h"
#include "TestRegistry.h"
#include "app/Anchors.h"
#include "app/GraphicImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

using namespace varnel;

// Needed for the pixel format to travel through QTest's data table as a QVariant. It has to stand
// outside any namespace and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(varnel::TBitmapPixelFormat)

class GraphicImageTest : public QObject {
    Q_OBJECT

private slots:
    void bitmapColoursReachTheImage_data() {
        QTest::addColumn<TBitmapPixelFormat>("format");
        QTest::newRow("32 bits") << TBitmapPixelFormat::px32Bit;
        QTest::newRow("24 bits") << TBitmapPixelFormat::px24Bit;
        QTest::newRow("8 bits") << TBitmapPixelFormat::px8Bit;
    }
    // Sets four distinct colours in a 2 × 2 bitmap and reads them back from the Qt image, once per
    // pixel format.
    void bitmapColoursReachTheImage() {
        QFETCH(TBitmapPixelFormat, format);
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(2, 2);
        const TColor colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
        // An 8-bit pixel holds an index, so the four colours must be in the table before SetPixel
        // is called. The remaining 252 entries stay black.
        if (format == TBitmapPixelFormat::px8Bit) {
            auto& table = bitmap.MutableStorage().ColorTable();
            table.assign(256, TRGBQuad{});
            for (int i = 0; i < 4; ++i)
                table[i] = TRGBQuad{GetBValue(colours[i]), GetGValue(colours[i]), GetRValue(colours[i]), 0};
        }
        // i % 2 is the column and i / 2 the row, so colour 2, blue, goes to (0, 1).
        for (int i = 0; i < 4; ++i) bitmap.Canvas().SetPixel(i % 2, i / 2, colours[i]);
        const QImage image = BitmapToImage(bitmap);
        QCOMPARE(image.size(), QSize(2, 2));
        for (int i = 0; i < 4; ++i) {
            const QRgb pixel = image.pixel(i % 2, i / 2);
            // Tested apart from the colour, so that an image with the right channels but a
            // see-through alpha does not pass.
            QCOMPARE(qAlpha(pixel), 255);
            // Compared channel by channel, because TColor and QRgb need not order them alike.
            // Swapped red and blue would turn pixel 0 from (255, 0, 0) into (0, 0, 255).
            QCOMPARE(QColor(pixel), QColor(GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i])));
        }
    }

    // Real files loaded through TPicture and drawn for display, against Qt's own readers.
    void picturesMatchAnIndependentDecoder_data() {
        QTest::addColumn<QString>("file");
        // The largest difference allowed in one channel of one pixel. 0, as in these rows, asks
        // for an exact match, the JPEG included.
        QTest::addColumn<int>("tolerance");
        QTest::newRow("PNG, true colour") << "png/f02n2c08.png" << 0;
        QTest::newRow("PNG, grey") << "png/f04n0g08.png" << 0;
        QTest::newRow("BMP, 8-bit palette") << "bmp/g/pal8.bmp" << 0;
        QTest::newRow("BMP, 24 bits") << "bmp/g/rgb24.bmp" << 0;
        QTest::newRow("JPEG") << "jpeg/baseline-444_rocket_640x427.jpg" << 0;
        QTest::newRow("GIF, interlaced") << "gif/real/earthris.gif" << 0;
        QTest::newRow("GIF, first frame of an animation") << "gif/peterdn-gif-test-suite/gifs/animated_loop.gif" << 0;
    }
    void picturesMatchAnIndependentDecoder() {
        QFETCH(QString, file);
        QFETCH(int, tolerance);
        const QString root = test::TestDataFolder();
        const QString path = QDir(root).filePath(file);
        // A missing image fails the test instead of skipping it, so an incomplete test folder does
        // not go unnoticed.
        QVERIFY2(QFile::exists(path), qPrintable("test image missing (set VARNEL_TESTDATA): " + path));
        QImage shown;
        // Turns a loading or drawing exception into a failure that carries its text. The image is
        // declared outside so that it outlives the picture.
        try {
            TPicture picture;
            picture.LoadFromFile(QFile::encodeName(path).toStdString());
            QVERIFY(picture.Graphic() != nullptr);
            // The budget is 16777216 pixels. The 640 × 427 JPEG has 273280, so it is drawn at full
            // size and can be compared pixel by pixel.
            shown = GraphicToImage(*picture.Graphic(), Qt::white, 1 << 24);
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
        // Also covers a file Qt cannot read, since converting a null image gives a null image
        // again.
        QVERIFY(!reference.isNull());
        // Must come before the loops: they run over the size of shown and use the same coordinates
        // in reference.
        QCOMPARE(shown.size(), reference.size());
        int worst = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                // Keeps the largest difference so far: (10, 20, 30) against (12, 20, 25) gives 5.
                // Checking once at the end lets the message name the worst case of the whole
                // image.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("largest channel difference %1").arg(worst)));
    }

    void transparentPixelsShowTheBackground() {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        bitmap.SetSize(2, 1);
        bitmap.Canvas().SetPixel(0, 0, RGB(10, 20, 30));
        bitmap.Canvas().SetPixel(1, 0, RGB(0, 255, 0));
        bitmap.SetTransparentColor(RGB(0, 255, 0));
        bitmap.SetTransparent(true);
        // Two pixels are far below the budget of 1000, so no scaling mixes the two colours.
        const QImage image = GraphicToImage(bitmap, QColor(200, 100, 50), 1000);
        QCOMPARE(image.pixelColor(0, 0), QColor(10, 20, 30));
        // This pixel has the transparent colour, so the background replaces it; its neighbour
        // keeps its own.
        QCOMPARE(image.pixelColor(1, 0), QColor(200, 100, 50));
    }

    void largeGraphicsAreDrawnWithinTheBudget() {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        // Nothing is drawn in this test. The brush colour is set before the size so that the new
        // area is filled with blue.
        bitmap.Canvas().Brush().Color = RGB(0, 0, 255);
        bitmap.SetSize(400, 100);
        // 400 × 100 is 40000 pixels, 16 times the budget of 2500, so each side shrinks to a
        // quarter: 100 × 25.
        const QImage image = GraphicToImage(bitmap, Qt::white, 100 * 25);
        QCOMPARE(image.size(), QSize(100, 25));
        QCOMPARE(image.pixelColor(50, 12), QColor(0, 0, 255));
        // A bitmap without a size gives a null image rather than an error. The temporary lives
        // until the end of the full expression, so the reference stays valid during the call.
        QVERIFY(GraphicToImage(*std::make_unique<TBitmap>(), Qt::white, 1000).isNull());
    }

    void drawingSizeKeepsProportions_data() {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QSize>("size");
        // Exactly 60000 pixels, so the budget itself still counts as within.
        QTest::newRow("within") << qint64(300) << qint64(200) << qint64(60000) << QSize(300, 200);
        // 80000 pixels against 20000: a quarter of the area means half of each side.
        QTest::newRow("quarter") << qint64(400) << qint64(200) << qint64(20000) << QSize(200, 100);
        // Scaling both sides by the root of 1/100 would give 100000 × 0.1. The height cannot fall
        // below 1, so the width alone has to meet the budget.
        QTest::newRow("thin line") << qint64(1000000) << qint64(1) << qint64(10000) << QSize(10000, 1);
        // QSize() is the invalid size of -1 × -1, not 0 × 0.
        QTest::newRow("empty") << qint64(0) << qint64(5) << qint64(100) << QSize();
    }
    void drawingSizeKeepsProportions() {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(qint64, budget);
        QFETCH(QSize, size);
        QCOMPARE(DrawingSize(width, height, budget), size);
    }

    void anchoredGeometry_data() {
        // Held as unsigned because a row can combine several anchor flags.
        QTest::addColumn<unsigned>("anchors");
        QTest::addColumn<QRect>("placed");
        // A 20 × 10 control at (30, 40) in a 100 × 100 parent that grows to 200 × 150.
        QTest::newRow("left top") << unsigned(akLeft | akTop) << QRect(30, 40, 20, 10);
        // The parent grows by 100 and 50, and the control moves by the same amounts: 30 + 100 and
        // 40 + 50.
        QTest::newRow("right bottom") << unsigned(akRight | akBottom) << QRect(130, 90, 20, 10);
        // Anchored on opposite sides, the control keeps its corner and takes the growth into its
        // size: 20 + 100 by 10 + 50.
        QTest::newRow("all sides") << unsigned(akAll) << QRect(30, 40, 120, 60);
        QTest::newRow("left right top") << unsigned(akLeft | akRight | akTop) << QRect(30, 40, 120, 10);
        // The centre (40, 45) scales by 2 and 1.5 to (80, 67.5). Taking off half the size gives 70
        // and 62.5, which ends as 62.
        QTest::newRow("none: centre kept in proportion") << unsigned(0) << QRect(70, 62, 20, 10);
    }
    void anchoredGeometry() {
        QFETCH(unsigned, anchors);
        QFETCH(QRect, placed);
        QCOMPARE(AnchoredGeometry(QRect(30, 40, 20, 10), QSize(100, 100), QSize(200, 150), anchors), placed);
    }
};

VARNEL_REGISTER_QTEST(GraphicImageTest);
#include "GraphicImageTest.moc"
