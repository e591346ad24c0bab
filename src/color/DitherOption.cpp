/*
 * Describes the dithering choice and turns the chosen word back into an engine value. One table
 * feeds both the option's choices and the lookup, so a word offered to the user is also one that
 * DitherOf recognises.
 */
#include "color/DitherOption.h"

namespace varnel {

namespace {

using TED = TErrorDiffusion;

struct TDitherRow {
    const char* Word;
    const char* Caption;
    TErrorDiffusion Value;
};

// Choices are listed in this order. A new engine needs just a row here to be offered and
// recognised.
constexpr TDitherRow kDithers[] = {
    {"none", "None (nearest color)", TED::edNearest},
    {"floyd-steinberg", "Floyd-Steinberg", TED::edFloydSteinberg},
    {"stucki", "Stucki", TED::edStucki},
    {"sierra", "Sierra", TED::edSierra},
    {"jarvis", "Jarvis, Judice and Ninke", TED::edJarvisJudiceNinke},
    {"stevenson-arce", "Stevenson-Arce", TED::edStevensonArce},
    {"burkes", "Burkes", TED::edBurkes},
};

}  // namespace

const TOptionDescriptor& DitherOption() {
    // Built once, on the first call, so callers may keep the reference.
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "dither";
        option.Kind = TOptionKind::Choice;
        for (const TDitherRow& row : kDithers) option.Choices.push_back({row.Word, row.Caption});
        // Must stay equal to a Word in the table.
        option.Default = "none";
        option.Caption = "&Dithering:";
        option.SettingsKey = "GIFDither";
        option.Help = "dithering of GIF and palette PNG pictures";
        option.ToolTip = "Dithering smooths gradients at the cost of a fine grain";
        option.ValueName = "NAME";
        option.Subject = "dithering";
        return option;
    }();
    return option;
}

TErrorDiffusion DitherOf(const TFormatOptions& options) {
    const std::string word = options.Text(DitherOption());
    for (const TDitherRow& row : kDithers)
        if (word == row.Word) return row.Value;
    // A word that matches no row, letter case included, means no diffusion.
    return TED::edNearest;
}

}  // namespace varnel
