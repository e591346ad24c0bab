// The size step on pictures made from the input: the first bytes choose the layout, depth,
// size, frames, filter, threads and the size asked (a request text, as the command line takes
// it, or a width and height), the rest are the samples. Every request that parses must give a
// picture of the size it promises, no side below one pixel; a picture of one flat colour must
// stay that colour; nearest must only pick source pixels; rows of colours resampled as a reader
// gives them, on the context's threads, must give the same bytes as the whole picture. Crashes,
// sanitizer reports and broken promises are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzLimits.h"
#include "image/ImageOrientation.h"
#include "image/RowStream.h"
#include "resize/Resampler.h"
#include "resize/ResizeGeometry.h"
#include "resize/ResizeStep.h"
#include "resize/SizeOptions.h"

namespace {

using namespace varnel;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The input read byte by byte, zeros past its end.
class TBytes {
public:
    TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    size_t Left() const { return size_ - std::min(at_, size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr TSampleLayout kLayouts[] = {TSampleLayout::Grey, TSampleLayout::GreyAlpha, TSampleLayout::RGB,
                                      TSampleLayout::RGBA, TSampleLayout::Indexed};
constexpr TResizeFilter kFilters[] = {TResizeFilter::Lanczos3, TResizeFilter::Mitchell, TResizeFilter::Nearest};

TImagePixels MadePixels(TBytes& bytes, TSampleLayout layout, int bits, int32_t width, int32_t height, bool flat,
                        const TDecodeContext& context) {
    TImagePixels pixels(width, height, layout, bits, context);
    if (layout == TSampleLayout::Indexed) {
        std::vector<TImageColor> palette(1 + bytes.Next() % 16);
        for (TImageColor& entry : palette) entry = {bytes.Next(), bytes.Next(), bytes.Next(), bytes.Next()};
        pixels.SetPalette(palette);
    }
    const uint8_t first = bytes.Next();
    for (int32_t y = 0; y < height; ++y)
        for (uint8_t& sample : pixels.MutableRow(y)) {
            sample = flat ? first : bytes.Next();
            if (layout == TSampleLayout::Indexed) sample = static_cast<uint8_t>(sample % pixels.Palette().size());
        }
    if (flat && layout != TSampleLayout::Indexed) {
        // Every pixel the same as the first one, whatever the layout.
        const size_t pixelBytes = pixels.PixelBytes();
        const std::vector<uint8_t> pixel(pixels.Row(0).begin(),
                                         pixels.Row(0).begin() + static_cast<std::ptrdiff_t>(pixelBytes));
        for (int32_t y = 0; y < height; ++y)
            for (size_t x = 0; x < static_cast<size_t>(width); ++x)
                std::copy(pixel.begin(), pixel.end(),
                          pixels.MutableRow(y).begin() + static_cast<std::ptrdiff_t>(x * pixelBytes));
    }
    return pixels;
}

void CheckFlat(const TImagePixels& source, const TImagePixels& resized) {
    if (source.Layout() != resized.Layout() || source.BitsPerSample() != 8) return;
    const std::span<const uint8_t> pixel = source.Row(0).first(source.PixelBytes());
    // A see-through pixel's colour means nothing: only its alpha must stay.
    const bool clear = source.HasAlphaChannel() && pixel.back() == 0;
    for (int32_t y = 0; y < resized.Height(); ++y)
        for (size_t x = 0; x < static_cast<size_t>(resized.Width()); ++x)
            for (size_t c = clear ? pixel.size() - 1 : 0; c < pixel.size(); ++c) {
                const int difference = resized.Row(y)[x * pixel.size() + c] - pixel[c];
                Check(difference >= -1 && difference <= 1);
            }
}

void CheckPicked(const TImagePixels& source, const TImagePixels& resized) {
    const size_t pixelBytes = source.PixelBytes();
    for (int32_t y = 0; y < resized.Height(); ++y)
        for (size_t x = 0; x < static_cast<size_t>(resized.Width()); ++x) {
            const uint8_t* p = resized.Row(y).data() + x * pixelBytes;
            bool found = false;
            for (int32_t sy = 0; sy < source.Height() && !found; ++sy)
                for (size_t sx = 0; sx < static_cast<size_t>(source.Width()) && !found; ++sx)
                    found = std::equal(p, p + pixelBytes, source.Row(sy).data() + sx * pixelBytes);
            Check(found);
        }
}

// The source's rows given one by one, as a reader would, must resample to the same bytes.
void CheckRowsAsTheyCome(const TImagePixels& source, const TImagePixels& resized, TResizeFilter filter,
                         const TDecodeContext& context) {
    int32_t read = 0;
    TRowStream rows;
    rows.ReadRow = [&](uint8_t* row) {
        const std::span<const uint8_t> from = source.Row(read++);
        std::copy(from.begin(), from.end(), row);
    };
    const TRowShape shape{source.Width(), source.Height(), source.Layout(), source.BitsPerSample()};
    const TImagePixels streamed = ResampledRows(rows, shape, resized.Width(), resized.Height(), filter, context);
    Check(read == source.Height() && streamed.Layout() == resized.Layout());
    for (int32_t y = 0; y < resized.Height(); ++y)
        Check(std::equal(resized.Row(y).begin(), resized.Row(y).end(), streamed.Row(y).begin()));
}

// The source repeated over a picture large enough to be split between threads, rows read on
// one of them while the others resample.
TImagePixels Tiled(const TImagePixels& source, const TDecodeContext& context) {
    constexpr int32_t kSide = 520;
    TImagePixels tiled(kSide, kSide, source.Layout(), source.BitsPerSample(), context);
    const size_t pixelBytes = source.PixelBytes();
    for (int32_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < static_cast<size_t>(kSide); ++x)
            std::copy_n(source.Row(y % source.Height()).data() + (x % static_cast<size_t>(source.Width())) * pixelBytes,
                        pixelBytes, tiled.MutableRow(y).data() + x * pixelBytes);
    return tiled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBytes bytes(data, size);
    TDecodeContext context = fuzz::FuzzContext(1 << 18);
    const uint8_t shape = bytes.Next();
    const TSampleLayout layout = kLayouts[shape % 5];
    const int bits = layout != TSampleLayout::Indexed && (shape & 0x08) != 0 ? 16 : 8;
    const bool flat = (shape & 0x10) != 0;
    const TResizeFilter filter = kFilters[(shape >> 5) % 3];
    context.Threads = 1 + (bytes.Next() % 4);
    const int32_t width = 1 + bytes.Next() % 48, height = 1 + bytes.Next() % 48;
    const int32_t targetWidth = 1 + bytes.Next() % 160, targetHeight = 1 + bytes.Next() % 160;

    const TImagePixels source = MadePixels(bytes, layout, bits, width, height, flat, context);
    const TImagePixels resized = Resampled(source, targetWidth, targetHeight, filter, context);
    Check(resized.Width() == targetWidth && resized.Height() == targetHeight);
    Check(resized.BitsPerSample() == (filter == TResizeFilter::Nearest || layout != TSampleLayout::Indexed ? bits : 8));
    if (flat) CheckFlat(source, resized);
    if (filter == TResizeFilter::Nearest) CheckPicked(source, resized);
    if (layout != TSampleLayout::Indexed) CheckRowsAsTheyCome(source, resized, filter, context);

    // Now and then (a byte that an input which ended early never gives), a large picture.
    if ((bytes.Next() & 0x0F) == 0x0F && layout != TSampleLayout::Indexed) {
        TDecodeContext large = fuzz::FuzzContext(1 << 20);
        large.Threads = context.Threads;
        const TImagePixels tiled = Tiled(source, large);
        CheckRowsAsTheyCome(tiled, Resampled(tiled, targetWidth, targetHeight, filter, large), filter, large);
    }

    // The whole step: a request text from the input, a turn, and an animation of two frames.
    std::string request;
    for (int i = bytes.Next() % 12; i > 0; --i) request += static_cast<char>("0123456789x%>.-"[bytes.Next() % 15]);
    TFormatOptions options;
    if (const std::optional<std::string> canonical = ResizeOption().Canonical(request))
        options.Set("resize", *canonical);
    options.Set("rotate", RotateOption().Choices[bytes.Next() % 4].Word);
    options.Set("filter", FilterOption().Choices[static_cast<size_t>(filter)].Word);
    TImage picture;
    picture.SetSize(width + 3, height + 2);
    std::vector<TImageFrame> frames;
    frames.push_back(
        TImageFrame{source, static_cast<int32_t>(bytes.Next() % 4), static_cast<int32_t>(bytes.Next() % 3)});
    frames.push_back(TImageFrame{source});
    picture.SetFrames(std::move(frames));
    if (bytes.Next() % 2)
        picture.SetNaturalSize({picture.Width() * 3, picture.Height() * 3}, {picture.Width(), picture.Height()});
    try {
        TurnAndFlip(picture, options, context);
        const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(options.Text(ResizeOption()));
        int32_t expectedWidth = picture.Width(), expectedHeight = picture.Height();
        const TPictureSize natural = picture.NaturalSize(), read = picture.ReadSize();
        TPictureSize basis{picture.Width(), picture.Height()};
        if (basis == read)
            basis = natural;
        else if (basis == TPictureSize{read.Height, read.Width})
            basis = {natural.Height, natural.Width};
        if (geometry) geometry->TargetSize(basis.Width, basis.Height, expectedWidth, expectedHeight);
        ResizeAsAsked(picture, options, context);
        Check(picture.Width() == expectedWidth && picture.Height() == expectedHeight);
        Check(picture.Width() >= 1 && picture.Height() >= 1);
        for (const TImageFrame& frame : picture.Frames(context))
            Check(frame.Pixels.Width() >= 1 && frame.Pixels.Height() >= 1 && frame.Left >= 0 && frame.Top >= 0);
    } catch (const Exception&) {
        // A size beyond the context's limits is refused: an expected outcome.
    }
    return 0;
}
