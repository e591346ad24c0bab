#include "gif/GIFAnimationWriter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "color/ColorReduction.h"
#include "gif/GIFException.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "image/AnimationCanvas.h"
#include "platform/Stream.h"

namespace varnel {

namespace {

// A pixel of a shown canvas: see-through below half alpha, else its colour as 0x00RRGGBB.
constexpr uint32_t kSeeThrough = 0xFFFFFFFF;

uint32_t ViewValue(const uint8_t* rgba) {
    if (rgba[3] < kOpaqueAlpha) return kSeeThrough;
    return (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
}

// What a viewer shows: one value per canvas pixel.
std::vector<uint32_t> ViewOf(const TImagePixels& shown) {
    std::vector<uint32_t> view;
    view.reserve(static_cast<size_t>(shown.Width()) * static_cast<size_t>(shown.Height()));
    for (int32_t y = 0; y < shown.Height(); ++y) {
        const std::span<const uint8_t> row = shown.Row(y);
        for (size_t x = 0; x < row.size(); x += 4) view.push_back(ViewValue(&row[x]));
    }
    return view;
}

struct TArea {
    int32_t Left = std::numeric_limits<int32_t>::max();
    int32_t Top = std::numeric_limits<int32_t>::max();
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool Empty() const { return Right <= Left || Bottom <= Top; }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    void Include(int32_t x, int32_t y) {
        Left = std::min(Left, x);
        Top = std::min(Top, y);
        Right = std::max(Right, x + 1);
        Bottom = std::max(Bottom, y + 1);
    }
    void Include(const TArea& other) {
        if (other.Empty()) return;
        Include(other.Left, other.Top);
        Include(other.Right - 1, other.Bottom - 1);
    }
};

// A frame planned but not yet written: the next frame may still ask it to clear its area
// afterwards, which widens the area to what must be cleared.
struct TPlannedFrame {
    std::vector<uint32_t> Shown;  // the canvas with this frame drawn
    std::vector<uint8_t> Drawn;   // per canvas pixel: 1 where this frame gives the colour
    TArea Area;
    bool ClearAfter = false;
    int DelayMilliseconds = 0;
};

// The colours of the whole animation when they fit one table with room for the see-through
// entry; empty when they do not.
std::vector<uint32_t> SharedColors(TImage& image, const TDecodeContext& context, size_t budget) {
    std::vector<uint32_t> colors;
    std::unordered_set<uint32_t> seen;
    TAnimationCanvas canvas(image.Width(), image.Height(), context);
    for (const TImageFrame& frame : image.Frames(context)) {
        const TImagePixels& shown = canvas.Draw(frame);
        for (int32_t y = 0; y < shown.Height(); ++y) {
            const std::span<const uint8_t> row = shown.Row(y);
            for (size_t x = 0; x < row.size(); x += 4) {
                const uint32_t value = ViewValue(&row[x]);
                if (value == kSeeThrough || !seen.insert(value).second) continue;
                if (colors.size() == budget) return {};
                colors.push_back(value);
            }
        }
    }
    return colors;
}

// How every frame's colours become indices.
class TFramePalette {
public:
    TFramePalette(TGIFImage& gif, TImage& image, const TDecodeContext& context) : gif_(gif) {
        const auto method = static_cast<TPaletteReduction>(gif.ReductionMethod());
        const std::vector<TPaletteEntry> fixed = FixedPaletteEntries(method);
        if (!fixed.empty() && fixed.size() < kMaxGIFColors) {
            // Every frame takes the same palette: it is written once, with the see-through entry
            // after its colours.
            for (const TPaletteEntry& e : fixed) global_.push_back({e.peRed, e.peGreen, e.peBlue});
        } else if (method == TPaletteReduction::prOctree) {
            // Colours that fit the chosen count are kept exactly, in one table for all frames.
            const int32_t count = gif.ReductionColorCount() > 0 ? gif.ReductionColorCount()
                                                                : int32_t{1} << std::clamp(gif.ReductionBitCount(), 1, 8);
            const std::vector<uint32_t> colors =
                SharedColors(image, context, static_cast<size_t>(std::min(count, kMaxGIFColors - 1)));
            for (size_t i = 0; i < colors.size(); ++i) {
                const uint32_t c = colors[i];
                global_.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
                exact_.emplace(c, static_cast<uint8_t>(i));
            }
        }
        if (global_.empty()) return;
        TGIFColorMap& table = gif.ScreenHeader().GlobalTable();
        for (const TGIFColor& c : global_) table.AppendColor(RGB(c.Red, c.Green, c.Blue));
        table.AppendColor(RGB(0, 0, 0));
    }

    // Gives the frame its indices, and its own table when there is no global one; returns the
    // see-through index.
    int Fill(TGIFSubImage& frame, const TPlannedFrame& plan, int32_t canvasWidth) {
        const TArea& area = plan.Area;
        const auto canvasIndex = [&](int32_t x, int32_t y) {
            return static_cast<size_t>(area.Top + y) * static_cast<size_t>(canvasWidth) + static_cast<size_t>(area.Left + x);
        };
        const int seeThroughGlobal = static_cast<int>(global_.size());
        if (!exact_.empty()) {
            for (int32_t y = 0; y < area.Height(); ++y) {
                uint8_t* row = frame.RowAt(y);
                for (int32_t x = 0; x < area.Width(); ++x) {
                    const size_t i = canvasIndex(x, y);
                    row[x] = static_cast<uint8_t>(plan.Drawn[i] != 0 ? exact_.at(plan.Shown[i]) : seeThroughGlobal);
                }
            }
            return seeThroughGlobal;
        }
        const std::unique_ptr<TBitmap> reduced = Reduce(plan, canvasWidth);
        const TPixelStorage& indices = reduced->Storage();
        // A reduction that cannot be made gives an empty bitmap.
        if (indices.Width() != area.Width() || indices.Height() != area.Height() || indices.BitsPerPixel() != 8)
            throw GIFException(sImageEmpty);
        std::array<uint64_t, kMaxGIFColors> uses{};
        bool anySeeThrough = false;
        for (int32_t y = 0; y < area.Height(); ++y) {
            const uint8_t* source = indices.Row(y);
            uint8_t* row = frame.RowAt(y);
            for (int32_t x = 0; x < area.Width(); ++x) {
                if (plan.Drawn[canvasIndex(x, y)] != 0) {
                    row[x] = source[x];
                    ++uses[source[x]];
                } else {
                    anySeeThrough = true;
                }
            }
        }
        if (!global_.empty()) {
            if (anySeeThrough) MarkSeeThrough(frame, plan, canvasWidth, static_cast<uint8_t>(seeThroughGlobal));
            return seeThroughGlobal;
        }
        return LocalTable(frame, plan, canvasWidth, indices.ColorTable(), uses, anySeeThrough);
    }

private:
    // The frame's area as a 24-bit bitmap reduced by the image's settings. Pixels the frame does
    // not draw take the colour of the drawn pixel before them, so that they bring no colour of
    // their own to a palette that counts every pixel.
    std::unique_ptr<TBitmap> Reduce(const TPlannedFrame& plan, int32_t canvasWidth) {
        const TArea& area = plan.Area;
        TBitmap bitmap;
        bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        bitmap.SetSizeForOverwrite(area.Width(), area.Height());
        TPixelStorage& storage = bitmap.MutableStorage();
        std::vector<uint8_t> alpha;
        alpha.reserve(static_cast<size_t>(area.Width()) * static_cast<size_t>(area.Height()));
        uint32_t fill = 0;
        for (int32_t y = 0; y < area.Height(); ++y) {
            uint8_t* out = storage.Row(y);
            const size_t start = static_cast<size_t>(area.Top + y) * static_cast<size_t>(canvasWidth) + static_cast<size_t>(area.Left);
            for (int32_t x = 0; x < area.Width(); ++x, out += 3) {
                const bool drawn = plan.Drawn[start + static_cast<size_t>(x)] != 0;
                if (drawn) fill = plan.Shown[start + static_cast<size_t>(x)];
                out[0] = static_cast<uint8_t>(fill);
                out[1] = static_cast<uint8_t>(fill >> 8);
                out[2] = static_cast<uint8_t>(fill >> 16);
                alpha.push_back(drawn ? 0xFF : 0);
            }
        }
        bitmap.Changed(&bitmap);
        const auto quantizer = static_cast<TPaletteQuantizer>(gif_.ReductionQuantizer());
        return ReduceToPalette(bitmap, TReductionRequest{.Method = static_cast<TPaletteReduction>(gif_.ReductionMethod()),
                                                         .Diffusion = static_cast<TErrorDiffusion>(gif_.DitherMethod()),
                                                         .PaletteBits = gif_.ReductionBitCount(),
                                                         .OctreeColors = gif_.ReductionColorCount(),
                                                         .NearestMatching = gif_.NearestMatching(),
                                                         .Quantizer = quantizer,
                                                         .Alpha = alpha});
    }

    static void MarkSeeThrough(TGIFSubImage& frame, const TPlannedFrame& plan, int32_t canvasWidth, uint8_t index) {
        const TArea& area = plan.Area;
        for (int32_t y = 0; y < area.Height(); ++y) {
            uint8_t* row = frame.RowAt(y);
            const size_t start = static_cast<size_t>(area.Top + y) * static_cast<size_t>(canvasWidth) + static_cast<size_t>(area.Left);
            for (int32_t x = 0; x < area.Width(); ++x)
                if (plan.Drawn[start + static_cast<size_t>(x)] == 0) row[x] = index;
        }
    }

    // The frame's own table: the entries its drawn pixels use, in their order, and after them
    // the see-through entry when some pixel is not drawn. A full table gives up its least used
    // colour to its nearest neighbour to make room.
    static int LocalTable(TGIFSubImage& frame, const TPlannedFrame& plan, int32_t canvasWidth,
                          const std::vector<TRGBQuad>& colors, std::array<uint64_t, kMaxGIFColors>& uses,
                          bool anySeeThrough) {
        const size_t available = std::min(colors.size(), size_t{kMaxGIFColors});
        size_t used = 0;
        for (size_t i = 0; i < available; ++i) used += uses[i] != 0 ? 1 : 0;
        std::array<uint8_t, kMaxGIFColors> remap{};
        for (size_t i = 0; i < kMaxGIFColors; ++i) remap[i] = static_cast<uint8_t>(i);
        if (anySeeThrough && used == kMaxGIFColors) {
            size_t least = 0;
            for (size_t i = 1; i < available; ++i)
                if (uses[i] < uses[least]) least = i;
            const auto distance = [&](size_t a, size_t b) {
                const int dr = colors[a].rgbRed - colors[b].rgbRed;
                const int dg = colors[a].rgbGreen - colors[b].rgbGreen;
                const int db = colors[a].rgbBlue - colors[b].rgbBlue;
                return dr * dr + dg * dg + db * db;
            };
            size_t nearest = least == 0 ? 1 : 0;
            for (size_t i = 0; i < available; ++i)
                if (i != least && distance(least, i) < distance(least, nearest)) nearest = i;
            remap[least] = static_cast<uint8_t>(nearest);
            uses[least] = 0;
        }
        TGIFColorMap& table = frame.LocalTable();
        std::array<uint8_t, kMaxGIFColors> position{};
        for (size_t i = 0; i < available; ++i) {
            if (uses[i] == 0) continue;
            position[i] = static_cast<uint8_t>(table.EntryCount());
            table.AppendColor(RGB(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue));
        }
        const int seeThrough = anySeeThrough ? table.AppendColor(RGB(0, 0, 0)) : -1;
        const TArea& area = plan.Area;
        for (int32_t y = 0; y < area.Height(); ++y) {
            uint8_t* row = frame.RowAt(y);
            const size_t start = static_cast<size_t>(area.Top + y) * static_cast<size_t>(canvasWidth) + static_cast<size_t>(area.Left);
            for (int32_t x = 0; x < area.Width(); ++x)
                row[x] = plan.Drawn[start + static_cast<size_t>(x)] != 0 ? position[remap[row[x]]]
                                                                         : static_cast<uint8_t>(seeThrough);
        }
        return seeThrough;
    }

    TGIFImage& gif_;
    std::vector<TGIFColor> global_;
    std::unordered_map<uint32_t, uint8_t> exact_;
};

uint16_t DelayHundredths(int milliseconds) {
    return static_cast<uint16_t>(std::clamp((std::max(milliseconds, 0) + 5) / 10, 0, 0xFFFF));
}

std::unique_ptr<TGIFSubImage> MakeFrame(TGIFImage& gif, TFramePalette& palette, const TPlannedFrame& plan,
                                        int32_t canvasWidth, int loopCount) {
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    frame->SetFrameBounds(plan.Area.Left, plan.Area.Top, plan.Area.Width(), plan.Area.Height());
    frame->EnsurePixels();
    // The loop extension comes first, before the first frame's control extension. Without it
    // an animation plays once.
    if (gif.FrameCount() == 0 && loopCount != 1) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(*frame);
        loop->LoopCount = static_cast<uint16_t>(std::clamp(loopCount, 0, 0xFFFF));
        frame->ExtensionList().AppendItem(std::move(loop));
    }
    const int seeThrough = palette.Fill(*frame, plan, canvasWidth);
    auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
    control->SetDelayHundredths(DelayHundredths(plan.DelayMilliseconds));
    control->SetDisposalMethod(plan.ClearAfter ? dmBackground : dmKeep);
    if (seeThrough >= 0) {
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(static_cast<uint8_t>(seeThrough));
    }
    frame->ExtensionList().AppendItem(std::move(control));
    return frame;
}

// The bytes of the frame's pixels and local table in the file.
int64_t EncodedSize(TGIFSubImage& frame) {
    TMemoryStream stream;
    frame.EncodePixels(stream);
    const int entries = frame.LocalTable().EntryCount();
    return stream.Size() + (entries > 0 ? 3 * (int64_t{1} << frame.LocalTable().IndexBits()) : 0);
}

// Unchanged pixels scattered among changed ones break the runs that the compression lives on:
// the frame is also made with every pixel that shows a colour drawn, and the smaller kept.
void AddFrame(TGIFImage& gif, TFramePalette& palette, const TPlannedFrame& plan, int32_t canvasWidth, int loopCount) {
    std::unique_ptr<TGIFSubImage> frame = MakeFrame(gif, palette, plan, canvasWidth, loopCount);
    TPlannedFrame solid = plan;
    bool differs = false;
    for (int32_t y = plan.Area.Top; y < plan.Area.Bottom; ++y) {
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(canvasWidth);
        for (size_t i = start + static_cast<size_t>(plan.Area.Left); i < start + static_cast<size_t>(plan.Area.Right); ++i) {
            if (solid.Drawn[i] != 0 || solid.Shown[i] == kSeeThrough) continue;
            solid.Drawn[i] = 1;
            differs = true;
        }
    }
    if (differs) {
        std::unique_ptr<TGIFSubImage> solidFrame = MakeFrame(gif, palette, solid, canvasWidth, loopCount);
        if (EncodedSize(*solidFrame) < EncodedSize(*frame)) frame = std::move(solidFrame);
    }
    gif.AddFrame(std::move(frame));
}

}  // namespace

void WriteAnimation(TGIFImage& gif, TImage& image, const TDecodeContext& context) {
    const int32_t width = image.Width();
    const int32_t height = image.Height();
    if (width <= 0 || height <= 0) throw GIFException(sImageEmpty);
    // The logical screen is a 16-bit size: refused before a canvas is made.
    if (width > 0xFFFF || height > 0xFFFF) throw GIFException(sBadImageSize);
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    TFramePalette palette(gif, image, context);
    TAnimationCanvas canvas(width, height, context);
    // What the viewer shows before the next frame: see-through until the first one.
    std::vector<uint32_t> view(pixelCount, kSeeThrough);
    std::unique_ptr<TPlannedFrame> pending;
    for (const TImageFrame& frame : image.Frames(context)) {
        auto plan = std::make_unique<TPlannedFrame>();
        plan->Shown = ViewOf(canvas.Draw(frame));
        plan->Drawn.assign(pixelCount, 0);
        plan->DelayMilliseconds = frame.DelayMilliseconds;
        if (pending) {
            // A pixel that turns see-through cannot be drawn: the frame before clears its area
            // afterwards, widened to every such pixel.
            TArea clear;
            for (size_t i = 0; i < pixelCount; ++i)
                if (plan->Shown[i] == kSeeThrough && view[i] != kSeeThrough)
                    clear.Include(static_cast<int32_t>(i % static_cast<size_t>(width)), static_cast<int32_t>(i / static_cast<size_t>(width)));
            if (!clear.Empty()) {
                pending->ClearAfter = true;
                pending->Area.Include(clear);
                const TArea& area = pending->Area;
                for (int32_t y = area.Top; y < area.Bottom; ++y)
                    std::fill_n(view.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(area.Left)),
                                area.Width(), kSeeThrough);
            }
            AddFrame(gif, palette, *pending, width, image.LoopCount());
        }
        for (size_t i = 0; i < pixelCount; ++i) {
            if (plan->Shown[i] == view[i]) continue;
            plan->Drawn[i] = 1;
            view[i] = plan->Shown[i];
            plan->Area.Include(static_cast<int32_t>(i % static_cast<size_t>(width)), static_cast<int32_t>(i / static_cast<size_t>(width)));
        }
        // The first frame covers the screen, whose colour outside it viewers do not agree on;
        // a frame that changes nothing is one see-through pixel.
        if (!pending) {
            plan->Area = TArea{0, 0, width, height};
        } else if (plan->Area.Empty()) {
            plan->Area = TArea{0, 0, 1, 1};
        }
        pending = std::move(plan);
    }
    if (pending) AddFrame(gif, palette, *pending, width, image.LoopCount());
}

}  // namespace varnel
