#include "app/DesignFont.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace varnel {

namespace {

// Preferred families, narrowest and closest in shape first; fontconfig falls back to its own
// sans-serif when none is installed.
const QStringList kFamilies = {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial", "Helvetica",
                               "Nimbus Sans", "FreeSans", "DejaVu Sans"};

const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Width of kAlphabet in the layouts' font at 8 points: 300 pixels, which is the 6-pixel
// horizontal dialog unit those layouts were measured in.
constexpr double kDesignAlphabetWidthAt8Points = 300.0;

}  // namespace

QFont DesignFont(double pointSize, bool bold, bool italic) {
    QFont font;
    font.setFamilies(kFamilies);
    font.setStyleHint(QFont::SansSerif);
    // Sized in pixels at 96 dots per inch like the layouts themselves, so that a desktop's own
    // font resolution cannot make texts outgrow their fixed places.
    font.setPixelSize(static_cast<int>(std::lround(pointSize * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    // Measured on the regular face so that bold texts keep their natural extra width.
    QFont regular = font;
    regular.setBold(false);
    regular.setItalic(false);
    const double measured = QFontMetricsF(regular).horizontalAdvance(kAlphabet);
    const double wanted = kDesignAlphabetWidthAt8Points * pointSize / 8.0;
    if (measured > wanted) {
        // Never condensed below two thirds: past that letters lose their shape.
        const int stretch = std::max(67, static_cast<int>(std::floor(100.0 * wanted / measured)));
        font.setStretch(stretch);
    }
    return font;
}

}  // namespace varnel
