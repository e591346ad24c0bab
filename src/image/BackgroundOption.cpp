/*
 * Describes the background colour option and reads the chosen value back; the descriptor is built
 * once, on first use, and every caller shares that one object.
 */
#include "image/BackgroundOption.h"

namespace varnel {

const TOptionDescriptor& BackgroundOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "background";
        option.Kind = TOptionKind::Color;
        option.Default = "#ffffff";
        option.Caption = "&Background of transparent pixels:";
        option.SettingsKey = "Background";
        option.Help = "the color transparent pixels are shown on in formats without transparency, "
                      "#rrggbb or a name such as white or black (default white)";
        option.ToolTip = "#rrggbb, or a name such as white or black";
        option.ValueName = "COLOR";
        option.Subject = "color";
        return option;
    }();
    return option;
}

TImageColor BackgroundOf(const TFormatOptions& options) {
    TImageColor color;
    // Only red, green and blue are handed over; alpha keeps the value a new TImageColor starts
    // with.
    options.Color(BackgroundOption(), color.Red, color.Green, color.Blue);
    return color;
}

}  // namespace varnel
