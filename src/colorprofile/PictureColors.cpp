/*
 * Describes the option that chooses how colours are handled, and carries out the conversion to
 * sRGB on a whole picture. One converter serves all frames, and the picture's frames and profile
 * are replaced only once every frame has succeeded.
 */
#include "colorprofile/PictureColors.h"

#include "colorprofile/ColorProfile.h"

namespace varnel {

const TOptionDescriptor& ColorOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "color";
        option.Kind = TOptionKind::Choice;
        option.Choices = {{kColorKeep, "Keep the picture's own color profile"}, {kColorSRGB, "Convert to sRGB"}};
        option.Default = kColorKeep;
        option.Caption = "&Colors:";
        option.SettingsKey = "ColorHandling";
        option.Help = "the colors of a picture with a color profile: keep the profile where the destination holds "
                      "one (converting to sRGB where it does not), or convert every output to sRGB";
        option.ToolTip = "GIF and BMP files hold no color profile: their colors are always converted to sRGB";
        option.ValueName = "NAME";
        option.Subject = "color handling";
        return option;
    }();
    return option;
}

void ConvertPictureToSRGB(TImage& image, bool embedSRGB, const TDecodeContext& context) {
    // A reference into the picture's own information, so the assignments at the end change the
    // picture itself.
    std::vector<uint8_t>& profile = image.Info().IccProfile;
    if (profile.empty() || image.Empty()) return;
    TSRGBConverter converter(profile, context);
    // The frames are converted into copies, so that a refusal leaves the picture untouched.
    std::vector<TImageFrame> frames = image.Frames(context);
    // Convert has already given the warning when it returns false, so nothing more is reported
    // here.
    for (TImageFrame& frame : frames)
        if (!converter.Convert(frame.Pixels)) return;
    // Pixels and profile must change together: converted samples left with the old profile would
    // be read in the wrong colours.
    image.SetFrames(std::move(frames));
    if (embedSRGB)
        profile = SRGBProfileBytes();
    else
        profile.clear();
}

}  // namespace varnel
