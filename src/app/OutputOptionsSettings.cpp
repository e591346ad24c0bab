#include "app/OutputOptionsSettings.h"

#include <algorithm>

namespace varnel {

namespace {

// A whole number within low..high, else the fallback.
int NumberIn(const QSettings& settings, const QString& key, int low, int high, int fallback) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

}  // namespace

std::unique_ptr<QSettings> OpenProgramSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("varnel"),
                                       QStringLiteral("varnel"));
}

TOutputOptions LoadOutputOptions(QSettings& settings) {
    const TOutputOptions defaults;
    TOutputOptions options;
    settings.beginGroup(QStringLiteral("Output"));
    options.GIF.Palette = GIFPaletteOfWord(settings.value(QStringLiteral("GIFPalette")).toString().toStdString())
                              .value_or(defaults.GIF.Palette);
    options.GIF.Colors = NumberIn(settings, QStringLiteral("GIFColors"), TGIFOutputOptions::kMinColors,
                                  TGIFOutputOptions::kMaxColors, defaults.GIF.Colors);
    options.GIF.Dither = DitherOfWord(settings.value(QStringLiteral("GIFDither")).toString().toStdString())
                             .value_or(defaults.GIF.Dither);
    options.JPEG.Quality = NumberIn(settings, QStringLiteral("JPEGQuality"), TJPEGOutputOptions::kMinQuality,
                                    TJPEGOutputOptions::kMaxQuality, defaults.JPEG.Quality);
    options.JPEG.Progressive =
        settings.value(QStringLiteral("JPEGProgressive"), defaults.JPEG.Progressive).toBool();
    options.PNG.Level = NumberIn(settings, QStringLiteral("PNGLevel"), TPNGOutputOptions::kMinLevel,
                                 TPNGOutputOptions::kMaxLevel, defaults.PNG.Level);
    // 0, no palette, is the one number below the range.
    options.PNG.Colors = NumberIn(settings, QStringLiteral("PNGColors"), 0, TPNGOutputOptions::kMaxColors,
                                  defaults.PNG.Colors);
    if (options.PNG.Colors == 1) options.PNG.Colors = defaults.PNG.Colors;
    options.PNG.Dither = DitherOfWord(settings.value(QStringLiteral("PNGDither")).toString().toStdString())
                             .value_or(defaults.PNG.Dither);
    settings.endGroup();
    return options;
}

void SaveOutputOptions(QSettings& settings, const TOutputOptions& options) {
    settings.beginGroup(QStringLiteral("Output"));
    settings.setValue(QStringLiteral("GIFPalette"), QString::fromStdString(WordOfGIFPalette(options.GIF.Palette)));
    settings.setValue(QStringLiteral("GIFColors"), options.GIF.Colors);
    settings.setValue(QStringLiteral("GIFDither"), QString::fromStdString(WordOfDither(options.GIF.Dither)));
    settings.setValue(QStringLiteral("JPEGQuality"), options.JPEG.Quality);
    settings.setValue(QStringLiteral("JPEGProgressive"), options.JPEG.Progressive);
    settings.setValue(QStringLiteral("PNGLevel"), options.PNG.Level);
    settings.setValue(QStringLiteral("PNGColors"), options.PNG.Colors);
    settings.setValue(QStringLiteral("PNGDither"), QString::fromStdString(WordOfDither(options.PNG.Dither)));
    settings.endGroup();
    settings.sync();
}

}  // namespace varnel
