#include "metafile/MetafileText.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "metafile/MetafileLimits.h"

// The font library keeps a few blocks it never frees; they are not ours to report in
// sanitizer builds of the tests, the fuzzers and the command line. Visible whatever the
// player's symbols are, since the leak checker looks the hook up by name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace varnel {

namespace {

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
}

bool SymbolFont(const TFontObject& font) {
    return font.Charset == SYMBOL_CHARSET || font.Face.compare("Symbol", Qt::CaseInsensitive) == 0;
}

}  // namespace

// Text needs Qt's font database, which needs a GUI application object. The desktop program
// has one; the command line and the tests get one on the offscreen platform, made once.
bool FontsAvailable() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 3;
        static char arg0[] = "varnel", arg1[] = "-platform", arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        qInstallMessageHandler(QuietMessages);
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString DecodeAnsi(std::span<const uint8_t> bytes, const TFontObject& font) {
    static constexpr char16_t kCp1252[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    static constexpr char16_t kGreekUpper[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                                 0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                                 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static constexpr char16_t kGreekLower[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                                 0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                                 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    static constexpr std::pair<uint8_t, char16_t> kSymbols[] = {
        {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245},
        {0x5C, 0x2234}, {0x5E, 0x22A5}, {0xA2, 0x2032}, {0xA3, 0x2264}, {0xA5, 0x221E}, {0xAC, 0x2190},
        {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x2033},
        {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB6, 0x2202}, {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260},
        {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xC4, 0x2297}, {0xC5, 0x2295}, {0xC7, 0x2229},
        {0xC8, 0x222A}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD1, 0x2207}, {0xD5, 0x220F}, {0xD6, 0x221A},
        {0xD9, 0x2227}, {0xDA, 0x2228}, {0xE1, 0x2329}, {0xE5, 0x2211}, {0xF1, 0x232A}, {0xF2, 0x222B}};
    const bool symbol = SymbolFont(font);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (uint8_t b : bytes) {
        char16_t c = b;
        if (symbol) {
            if (b >= 'A' && b <= 'Z') c = kGreekUpper[b - 'A'];
            else if (b >= 'a' && b <= 'z') c = kGreekLower[b - 'a'];
            else
                for (const auto& [code, uni] : kSymbols)
                    if (code == b) c = uni;
        } else if (b >= 0x80 && b < 0xA0) {
            c = kCp1252[b - 0x80];
        }
        text.append(QChar(c));
    }
    return text;
}

QFont DeviceFont(const TFontObject& f, double scaleX, double scaleY, double& stretch) {
    // The face name decides; without one the family bits of the font ask for a generic face.
    QString face = f.Face;
    if (SymbolFont(f)) face = QStringLiteral("serif");
    if (face.isEmpty()) {
        switch (f.PitchAndFamily & FF_FAMILY_MASK) {
            case FF_ROMAN: face = QStringLiteral("serif"); break;
            case FF_MODERN: face = QStringLiteral("monospace"); break;
            default: face = QStringLiteral("sans-serif"); break;
        }
    }
    QFont font(face);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    if (f.Weight > 0) font.setWeight(QFont::Weight(std::clamp(f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.Strikeout);
    double pixels = f.Height == 0 ? 16 : std::abs(double(f.Height)) * scaleY;
    if (f.Height > 0) {
        // A positive height is the cell (ascent plus descent), not the character height.
        font.setPixelSize(100);
        const QFontMetricsF m(font);
        const double cell = m.ascent() + m.descent();
        if (cell > 0) pixels = pixels * 100 / cell;
    }
    if (!std::isfinite(pixels)) pixels = 1;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::min(pixels, kMaxFontPixels)))));
    stretch = 1;
    if (f.Width != 0) {
        const double wanted = std::abs(double(f.Width)) * scaleX;
        const double natural = QFontMetricsF(font).averageCharWidth();
        if (natural > 0 && std::isfinite(wanted)) stretch = std::clamp(wanted / natural, 0.05, 20.0);
    }
    return font;
}

}  // namespace varnel
