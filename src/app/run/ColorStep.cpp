#include "app/run/ColorStep.h"

#include "colorprofile/PictureColors.h"

namespace varnel {

namespace {

// Declared by the metadata step; stripping drops the profile with the rest of the metadata.
constexpr const char* kStripOption = "strip";

}  // namespace

void ApplyColorStep(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    if (picture.Info().IccProfile.empty()) return;
    const TFormatOptions& options = settings.Options;
    const bool toSRGB = options.Text(ColorOption()) == kColorSRGB;
    const bool strip = options.IsSet(kStripOption) && options.Values().at(kStripOption) == "true";
    const bool holdsProfile = settings.Destination->WritesColorProfile;
    if (holdsProfile && !toSRGB && !strip) return;
    ConvertPictureToSRGB(picture, holdsProfile && !strip, context);
}

}  // namespace varnel
