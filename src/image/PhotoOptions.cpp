/*
 * Describes three on/off options for photos and gathers them on one page. Each accessor keeps its
 * descriptor in a local static, built on the first call and returned by reference from then on, so
 * the page and the steps that query a flag use the same definition.
 */
#include "image/PhotoOptions.h"

namespace varnel {

namespace {

// The parameters are all plain strings, so the compiler won't notice two of them swapped.
TOptionDescriptor FlagOption(const char* name, const char* caption, const char* settingsKey, const char* help,
                             const char* toolTip) {
    TOptionDescriptor option;
    option.Name = name;
    option.Kind = TOptionKind::Flag;
    // Every flag starts off, so each is worded as the exception: without no-auto-orient, photos
    // are turned.
    option.Default = "false";
    option.Caption = caption;
    option.SettingsKey = settingsKey;
    option.Help = help;
    option.ToolTip = toolTip;
    option.ValueName = "";
    option.Subject = name;
    return option;
}

}  // namespace

const TOptionDescriptor& NoAutoOrientOption() {
    static const TOptionDescriptor option =
        FlagOption("no-auto-orient", "&Keep photos as stored (do not turn them upright)", "KeepStoredOrientation",
                   "keep photos as their pixels are stored, with their orientation tag, instead of turning "
                   "them upright",
                   "Photos stored sideways with an orientation tag are turned upright unless this is checked");
    return option;
}

// Outranks strip-location: SettleMetadata returns after clearing and never looks at the other
// flag. The colour profile and format chunks are not among what it clears.
const TOptionDescriptor& StripOption() {
    static const TOptionDescriptor option =
        FlagOption("strip", "&Remove metadata (camera, date, place, keywords, comments)", "StripMetadata",
                   "leave the EXIF, XMP and IPTC metadata and the comments out of the output files",
                   "Without it, metadata is carried into every output format that can hold it");
    return option;
}

const TOptionDescriptor& StripLocationOption() {
    static const TOptionDescriptor option =
        FlagOption("strip-location", "Remove the &GPS position", "StripLocation",
                   "leave the GPS position out of the metadata carried into the output files",
                   "For pictures about to be published: the rest of the metadata is kept");
    return option;
}

TOptionPage PhotoOptionPage() {
    TOptionPage page;
    page.Title = "Photos";
    page.Options = {NoAutoOrientOption(), StripOption(), StripLocationOption()};
    // Describes behaviour decided elsewhere, so it has to be kept in step by hand.
    page.Note = "A JPEG converted to JPG is copied as it is, unless its quality, progressive coding, "
                "stripping, sRGB colors, a resize, a turn or a flip asks for other pixels: then it is "
                "encoded again.";
    return page;
}

}  // namespace varnel
