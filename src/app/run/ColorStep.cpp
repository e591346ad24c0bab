#include "app/run/ColorStep.h"

#include "colorprofile/ColorProfile.h"
#include "colorprofile/PictureColors.h"
#include "png/PNGInfoChunks.h"

namespace varnel {

namespace {

// Declared by the metadata step; stripping drops the profile with the rest of the metadata.
constexpr const char* kStripOption = "strip";

}  // namespace

void ApplyColorStep(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    TImageInfo& info = picture.Info();
    const TFormatOptions& options = settings.Options;
    const bool toSRGB = options.Text(ColorOption()) == kColorSRGB;
    const bool strip = options.IsSet(kStripOption) && options.Values().at(kStripOption) == "true";
    const TFormatDescriptor& destination = *settings.Destination;
    const bool keepsProfile = destination.WritesColorProfile && !toSRGB && !strip;
    if (info.IccProfile.empty()) {
        // A PNG picture may give its colour space by its primaries alone: a PNG output keeps
        // those chunks, other outputs get them as a profile.
        if (keepsProfile && destination.Name == SPNGFormatName) return;
        info.IccProfile = PNGChromaticityProfile(info);
        if (info.IccProfile.empty()) return;
    }
    if (keepsProfile) return;
    ConvertPictureToSRGB(picture, destination.WritesColorProfile && !strip, context);
    if (info.IccProfile.empty() || info.IccProfile == SRGBProfileBytes()) DropPNGColorChunks(info);
}

}  // namespace varnel
