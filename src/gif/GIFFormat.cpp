/*
 * Builds the descriptor through which the program recognises, reads and writes GIF. Reading loads
 * a TGIFImage, which GIFFrames turns into indexed frames clipped to the logical screen, while
 * GIFOpaque and LoopCountOf answer for the picture as a whole. Writing goes the other way:
 * ApplyOptions first stores the palette, dithering and colour count in an empty TGIFImage, and
 * only then is the picture put in, because the import of a bitmap takes its reduction settings
 * from the image that owns the frame. The option tables at the top feed both the option
 * descriptors and the lookup of the chosen value.
 */
#include "gif/GIFFormat.h"

#include <algorithm>

#include "color/ColorReduction.h"
#include "color/DitherOption.h"
#include "gif/GIFAnimationWriter.h"
#include "gif/GIFException.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/GraphicOrigin.h"
#include "image/ImageSteps.h"

namespace varnel {

namespace {

using TPR = TPaletteReduction;
using TED = TErrorDiffusion;

// A choice option built from words, captions and values.
template <typename T>
struct TChoiceRow {
    // ValueOf compares the option's text with this exactly, case included.
    const char* Word;
    const char* Caption;
    T Value;
};

// The first row is also what ValueOf falls back to, so it should stay the row that PaletteOption
// names as its default. "optimized" and "octree" share one value on purpose: ApplyOptions tells
// them apart by the word.
constexpr TChoiceRow<TPaletteReduction> kPalettes[] = {
    {"web", "Web (216 colors)", TPR::prWebCube},
    {"optimized", "Optimized for each picture", TPR::prOctree},
    {"octree", "Octree, optimized for each picture (faster)", TPR::prOctree},
    {"optimized-system", "Optimized, with the 20 system colors", TPR::prOctreeSystem},
    {"halftone", "Halftone (256 colors)", TPR::prSystemHalftone},
    {"system", "System (20 colors)", TPR::prSystem20},
    {"gray", "Gray (256 levels)", TPR::prGray256},
    {"gray4", "Gray (4 levels)", TPR::prSystemGray},
    {"mono", "Black and white", TPR::prBlackWhite},
};

// Keeps the order of the rows; the array's length is deduced, so a row added to the table shows up
// in the option without further changes.
template <typename T, size_t N>
std::vector<TOptionChoice> ChoicesOf(const TChoiceRow<T> (&rows)[N]) {
    std::vector<TOptionChoice> choices;
    for (const TChoiceRow<T>& row : rows) choices.push_back({row.Word, row.Caption});
    return choices;
}

// Linear search by word. A word that is in no row gives the first row's value instead of an error.
template <typename T, size_t N>
T ValueOf(const TChoiceRow<T> (&rows)[N], const std::string& word) {
    for (const TChoiceRow<T>& row : rows)
        if (word == row.Word) return row.Value;
    return rows[0].Value;
}

const TOptionDescriptor& PaletteOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "gif-palette";
        option.Kind = TOptionKind::Choice;
        option.Choices = ChoicesOf(kPalettes);
        option.Default = "web";
        option.Caption = "&Palette:";
        option.SettingsKey = "GIFPalette";
        option.Help = "GIF palette";
        option.ValueName = "NAME";
        option.ToolTip = "The colors a GIF picture is made of";
        option.Subject = "GIF palette";
        return option;
    }();
    return option;
}

const TOptionDescriptor& ColorsOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "colors";
        option.Kind = TOptionKind::Integer;
        option.Minimum = 2;
        option.Maximum = 256;
        option.Default = "256";
        option.Caption = "&Colors (2 to 256):";
        option.SettingsKey = "GIFColors";
        option.Help = "colors of the optimized or octree palette, 2 to 256 (default 256); without --gif-palette it chooses the optimized palette";
        option.ToolTip = "The number of colors of the optimized palette";
        // The count is tied to the two words that ApplyOptions maps to prOctree. The same pair is
        // tested in Reconcile, so a further palette with a colour count has to be added in both
        // places.
        option.EnabledWithOption = "gif-palette";
        option.EnabledWithValues = {"optimized", "octree"};
        option.Subject = "the number of colors";
        return option;
    }();
    return option;
}

// The frame's colours, with the see-through index clear. A frame without any colour table has
// no colours to show: it is refused as the rendering refuses it.
std::vector<TImageColor> FramePalette(TGIFSubImage& frame) {
    if (frame.ActiveTable().EntryCount() == 0) throw GIFException(sNoColorTable);
    std::vector<TImageColor> palette;
    for (const TGIFColor& c : frame.ActiveTable().Entries()) palette.push_back({c.Red, c.Green, c.Blue, 255});
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    if (control != nullptr && control->TransparentFlag()) {
        const size_t index = control->TransparentIndex();
        // The see-through index may lie past the table. With 4 colours and index 7 the palette
        // grows to 8 entries: 4 to 6 are opaque black and 7 becomes clear, so pixels of value 7
        // stay in range and see-through in GIFFrames.
        if (palette.size() <= index) palette.resize(index + 1, TImageColor{0, 0, 0, 255});
        palette[index].Alpha = 0;
    }
    return palette;
}

// A frame without a control extension, dmNone, dmKeep and the reserved values 4 to 7 all count as
// Keep.
TFrameDisposal DisposalOf(const TGIFGraphicControlExtension* control) {
    if (control == nullptr) return TFrameDisposal::Keep;
    switch (control->DisposalMethod()) {
        case dmBackground: return TFrameDisposal::Background;
        case dmPrevious: return TFrameDisposal::Previous;
        default: return TFrameDisposal::Keep;
    }
}

// Every frame as indexed pixels at its place, with its delay and disposal; a frame reaching
// past the logical screen keeps only what the screen shows of it, as its rendering does.
std::vector<TImageFrame> GIFFrames(TGraphic& graphic, const TDecodeContext& context) {
    // The cast is unchecked: the caller must pass a TGIFImage, as the format's Read does.
    auto& gif = static_cast<TGIFImage&>(graphic);
    const int32_t screenWidth = gif.ScreenHeader().LogicalWidth();
    const int32_t screenHeight = gif.ScreenHeader().LogicalHeight();
    std::vector<TImageFrame> frames;
    for (int i = 0; i < gif.FrameCount(); ++i) {
        TGIFSubImage& frame = *gif.FrameAt(i);
        // Empty frames and frames wholly off the screen are left out, so the result can be shorter
        // than FrameCount, and positions in it need not match the GIF's frame numbers.
        if (frame.IsEmpty()) continue;
        // On a screen 100 wide, a frame 50 wide at left 80 keeps min(50, 20) = 20 columns. At left
        // 120 the room is max(0, -20) = 0 and the frame is skipped below.
        const int32_t width = std::min<int32_t>(frame.FrameWidth(), std::max(0, screenWidth - frame.FrameLeft()));
        const int32_t height = std::min<int32_t>(frame.FrameHeight(), std::max(0, screenHeight - frame.FrameTop()));
        if (width <= 0 || height <= 0) continue;
        TImagePixels pixels(width, height, TSampleLayout::Indexed, 8, context);
        std::vector<TImageColor> palette = FramePalette(frame);
        const std::span<const uint8_t> indices = frame.Pixels();
        for (int32_t y = 0; y < height; ++y) {
            const std::span<uint8_t> row = pixels.MutableRow(y);
            // The source rows are as long as the whole frame, not the clipped width: for a frame
            // 50 wide cut to 20, row 2 starts at 100, not at 40.
            const size_t start = static_cast<size_t>(y) * frame.FrameWidth();
            for (size_t x = 0; x < row.size(); ++x) {
                const uint8_t index = indices[start + x];
                // An index without a palette entry is replaced by 0, so that every stored pixel
                // has a colour.
                row[x] = index < palette.size() ? index : 0;
            }
        }
        // The palette is moved away here, so this has to follow the loop that checks indices
        // against its size.
        pixels.SetPalette(std::move(palette));
        const TGIFGraphicControlExtension* control = frame.ControlExtension();
        TImageFrame decoded{std::move(pixels)};
        decoded.Left = frame.FrameLeft();
        decoded.Top = frame.FrameTop();
        // Hundredths of a second become milliseconds: a stored 5 gives 50. The largest, 65535,
        // gives 655350, which an int holds.
        decoded.DelayMilliseconds = control != nullptr ? control->DelayHundredths() * 10 : 0;
        decoded.Disposal = DisposalOf(control);
        decoded.Blend = TFrameBlend::Over;
        frames.push_back(std::move(decoded));
    }
    return frames;
}

// Opaque: the first frame covers the screen and has no see-through index.
bool GIFOpaque(TGraphic& graphic) {
    auto& gif = static_cast<TGIFImage&>(graphic);
    if (gif.FrameCount() == 0) return true;
    const TGIFSubImage& first = *gif.FrameAt(0);
    const TGIFGraphicControlExtension* control = first.ControlExtension();
    // The flag alone decides, whether or not a pixel uses the index. Later frames are not looked
    // at.
    if (control != nullptr && control->TransparentFlag()) return false;
    return first.FrameLeft() == 0 && first.FrameTop() == 0 &&
           first.FrameWidth() == gif.ScreenHeader().LogicalWidth() &&
           first.FrameHeight() == gif.ScreenHeader().LogicalHeight();
}

// Only the first frame's extensions are searched, and the first loop extension found wins; its
// count is passed on as stored. Without one the answer is 1, a single run, and an image without
// frames gives 0.
int LoopCountOf(TGIFImage& gif) {
    if (gif.FrameCount() == 0) return 0;
    const TGIFExtensionList& extensions = gif.FrameAt(0)->ExtensionList();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.ExtensionAt(i)))
            return loop->LoopCount;
    return 1;
}

// The run's choices, as a GIF destination of the options dialog takes them.
void ApplyOptions(TGIFImage& gif, const TFormatOptions& options) {
    // The word is kept beside its value because "optimized" and "octree" give the same value and
    // differ only in the quantizer chosen below.
    const std::string word = options.Text(PaletteOption());
    const TPaletteReduction palette = ValueOf(kPalettes, word);
    gif.SetReductionMethod(static_cast<uint8_t>(palette));
    gif.SetDitherMethod(static_cast<uint8_t>(DitherOf(options)));
    // A palette chosen here is matched exactly; the default cube has its own formula, so that
    // its files stay as they are without options.
    gif.SetNearestMatching(true);
    // Only the octree palette has a colour count of its own choosing; a count left at 0 keeps
    // the image's table exactly as without options.
    if (palette == TPR::prOctree) {
        // "optimized" is the variance cut; the octree stays reachable by its own name.
        gif.SetReductionQuantizer(
            static_cast<uint8_t>(word == "octree" ? TPaletteQuantizer::pqOctree : TPaletteQuantizer::pqWu));
        // The clamp holds whatever the option delivers: 1 becomes 2 and 300 becomes 256. A count
        // above 0 also makes the frame import cut its colour table to that many entries.
        gif.SetReductionColorCount(std::clamp(options.Integer(ColorsOption()), 2, 256));
    }
}

// A picture without a graphic origin: its first frame as one GIF frame, pixels with alpha
// below half see-through through one index.
void WriteFrame(TGIFImage& gif, const TImagePixels& pixels) {
    TBitmap bitmap;
    BitmapOfPixels(pixels, bitmap);
    // This import reduces the colours by the settings of ApplyOptions and creates the frame that
    // the mask below is applied to, so it has to come first.
    gif.Assign(&bitmap);
    if (!pixels.HasTransparency() || gif.FrameCount() == 0) return;
    // Converted to four bytes a pixel, so that alpha is found at the same offset whatever layout
    // the picture had.
    const TImagePixels rgba = pixels.Converted(TSampleLayout::RGBA, 8, TDecodeContext::Default());
    TBitmap mask;
    mask.SetPixelFormat(TBitmapPixelFormat::px8Bit);
    mask.SetSize(rgba.Width(), rgba.Height());
    TPixelStorage& storage = mask.MutableStorage();
    for (int32_t y = 0; y < rgba.Height(); ++y) {
        const std::span<const uint8_t> row = rgba.Row(y);
        uint8_t* out = storage.Row(y);
        // Alpha is the fourth byte: for x = 2 it is byte 11. An alpha of 127 gives 1 and 128 gives
        // 0; ApplyTransparencyMask makes every pixel with a nonzero mask value see-through.
        for (int32_t x = 0; x < rgba.Width(); ++x) out[x] = row[4 * static_cast<size_t>(x) + 3] < 128 ? 1 : 0;
    }
    // The see-through colour needs an entry of its own: a table still holding 256 colours after
    // its optimization is left without one, and the picture stays opaque.
    gif.FrameAt(0)->ApplyTransparencyMask(mask);
}

TFormatDescriptor MakeGIFFormat() {
    TFormatDescriptor format;
    format.Name = "GIF";
    format.ReadPlace = TReadPlace::Program;
    format.Extensions = {{"gif", "GIF Image"}};
    format.MimeTypes = {"image/gif"};
    format.ComboText = "GIF image (*.gif) ";
    format.ExtensionText = "GIF";
    format.Words = {"gif"};
    format.DestinationOrder = 4;
    format.WritesTransparentColor = true;
    format.WritesFrames = true;
    format.OptionsPageTitle = "GIF";
    format.Options = {PaletteOption(), ColorsOption(), DitherOption()};
    // An empty answer accepts the options, which may have been changed here; any other text says
    // why they do not fit together.
    format.Reconcile = [](TFormatOptions& options) -> std::string {
        if (!options.IsSet(ColorsOption().Name)) return {};
        // A colour count alone asks for the palette that has one.
        if (!options.IsSet(PaletteOption().Name)) {
            // The default palette, "web", has no colour count, so the count would otherwise have
            // no effect.
            options.Set(PaletteOption().Name, "optimized");
            return {};
        }
        const std::string palette = options.Text(PaletteOption());
        if (palette == "optimized" || palette == "octree") return {};
        return "--colors sets the colors of the optimized and octree palettes, not of '" + palette + "'";
    };
    format.Sniff = [](std::span<const uint8_t> head) {
        return StartsWith(head, {'G', 'I', 'F', '8', '7', 'a'}) || StartsWith(head, {'G', 'I', 'F', '8', '9', 'a'});
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        auto gif = std::make_unique<TGIFImage>();
        // Taken before the pointer is moved away. Its use after the call relies on
        // ReadThroughGraphic keeping the graphic alive, so the graphic must not be freed before
        // the loop count is read.
        TGIFImage& loaded = *gif;
        TImage image = ReadThroughGraphic(std::move(gif), stream, context, GIFOpaque, GIFFrames);
        image.SetLoopCount(LoopCountOf(loaded));
        return image;
    };
    // A GIF image takes over every graphic by its own rules.
    format.WritesOrigin = [](const TImageOrigin& origin) { return dynamic_cast<const TGraphicOrigin*>(&origin) != nullptr; };
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        TGIFImage gif;
        ApplyOptions(gif, request.Options);
        // An image that still has its graphic origin is handed over whole, before any frames are
        // asked for. Otherwise more than one frame makes an animation, and a single picture goes
        // through WriteFrame.
        if (TGraphicOrigin::Of(image) != nullptr) {
            TGraphicOrigin::HandOver(image, gif);
        } else if (image.Frames(request.Context).size() > 1) {
            WriteAnimation(gif, image, request.Context);
        } else {
            KeepFirstFrame(image, request.Context);
            WriteFrame(gif, image.FirstFrame(request.Context).Pixels);
        }
        gif.SaveToStream(stream);
    };
    return format;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const TFormatDescriptor& GIFFormat() {
    static const TFormatDescriptor format = MakeGIFFormat();
    return format;
}

}  // namespace varnel
