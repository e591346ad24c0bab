/*
 * Describes the four size options and gathers them on one page. Each descriptor is built by a
 * lambda on the first call, kept in a function-local static and returned by reference, so every
 * caller sees the same one. The choice words are the strings that ResizeStep.cpp compares with,
 * where an unknown word quietly means no turn, no mirror or Lanczos3, so both places have to
 * change together.
 */
#include "resize/SizeOptions.h"

#include "resize/ResizeGeometry.h"

namespace varnel {

const TOptionDescriptor& ResizeOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "resize";
        option.Kind = TOptionKind::Text;
        option.Default = "";
        // The ampersand marks the access key. The captions here use z, u, l and e, so another
        // option on the page needs a different letter.
        option.Caption = "Si&ze:";
        option.SettingsKey = "Resize";
        option.Help =
            "resize: WxH fits within W x H keeping the proportions, W or xH sets one side, N% scales; "
            "a trailing > only ever shrinks (2048x2048>)";
        option.ToolTip =
            "Empty keeps the size; 800x600 fits within 800 x 600, 800 sets the width, x600 the "
            "height, 50% scales by half; add > to only shrink larger pictures (800x600>)";
        option.ValueName = "GEOMETRY";
        option.Subject = "the size";
        option.TextForm = "WxH, W, xH or N%, with > after it to only shrink";
        // Goes through the same Parse as the resize itself, so text accepted here is text that
        // step understands; different spellings of one request come out alike, and nullopt rejects
        // the text.
        option.TextCanonical = [](const std::string& text) -> std::optional<std::string> {
            const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(text);
            if (!geometry) return std::nullopt;
            return geometry->Text();
        };
        return option;
    }();
    return option;
}

const TOptionDescriptor& RotateOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "rotate";
        option.Kind = TOptionKind::Choice;
        // The words count degrees clockwise, so 270 is labelled as the quarter turn anticlockwise
        // that it amounts to.
        option.Choices = {{"0", "Not turned"}, {"90", "90° clockwise"}, {"180", "180°"}, {"270", "90° anticlockwise"}};
        option.Default = "0";
        option.Caption = "T&urn:";
        option.SettingsKey = "Rotate";
        option.Help = "turn every picture clockwise by so many degrees, after its own orientation";
        option.ValueName = "DEGREES";
        option.Subject = "turn";
        return option;
    }();
    return option;
}

const TOptionDescriptor& FlipOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "flip";
        option.Kind = TOptionKind::Choice;
        // The words name the direction in which pixels move: horizontal swaps left and right.
        option.Choices = {{"none", "Not flipped"}, {"horizontal", "Left to right"}, {"vertical", "Top to bottom"}};
        option.Default = "none";
        option.Caption = "F&lip:";
        option.SettingsKey = "Flip";
        option.Help = "mirror every picture after turning it";
        option.ValueName = "SIDE";
        option.Subject = "flip";
        return option;
    }();
    return option;
}

const TOptionDescriptor& FilterOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "filter";
        option.Kind = TOptionKind::Choice;
        option.Choices = {{"lanczos3", "Lanczos-3 (sharpest)"},
                          {"mitchell", "Mitchell (softer, no halos)"},
                          {"nearest", "Nearest pixel (no mixing)"}};
        option.Default = "lanczos3";
        option.Caption = "Filt&er:";
        option.SettingsKey = "ResizeFilter";
        // This is the Name given in ResizeOption and has to follow it if that changes.
        option.EnabledWithOption = "resize";
        option.Help = "how resized pixels are made";
        option.ToolTip = "Lanczos-3 keeps most detail; nearest pixel keeps hard pixel art hard";
        option.ValueName = "NAME";
        option.Subject = "resize filter";
        return option;
    }();
    return option;
}

const TOptionPage& SizeOptionPage() {
    // The order of this list is not the order of the work: the picture is turned and flipped
    // before it is resized.
    static const TOptionPage page{"Size", {ResizeOption(), FilterOption(), RotateOption(), FlipOption()}, ""};
    return page;
}

}  // namespace varnel
