// Takes arbitrary bytes as a colour profile and converts small pictures of every kind of
// samples through it to sRGB, and CMYK rows through it to RGB; the same bytes are also read as
// a JPEG file's profile pieces. A profile lcms2 refuses is an expected outcome (a warning);
// crashes, hangs, leaks and sanitizer reports are findings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzLimits.h"
#include "colorprofile/ColorProfile.h"
#include "graphics/JPEGColorProfile.h"

namespace {

varnel::TImagePixels Ramp(varnel::TSampleLayout layout, int bits, const varnel::TDecodeContext& context) {
    varnel::TImagePixels pixels(16, 2, layout, bits, context);
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const std::span<uint8_t> row = pixels.MutableRow(y);
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(y) * 101);
    }
    if (layout == varnel::TSampleLayout::Indexed)
        pixels.SetPalette({{0, 0, 0, 255}, {255, 128, 3, 90}, {7, 7, 7, 255}, {255, 255, 255, 0}});
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 16);
    const std::span<const uint8_t> bytes(data, size);
    varnel::TSRGBConverter converter(bytes, context);
    using varnel::TSampleLayout;
    const struct {
        TSampleLayout Layout;
        int Bits;
    } kinds[] = {{TSampleLayout::RGB, 8},       {TSampleLayout::RGBA, 16}, {TSampleLayout::Grey, 8},
                 {TSampleLayout::GreyAlpha, 16}, {TSampleLayout::Indexed, 8}};
    for (const auto& kind : kinds) {
        varnel::TImagePixels pixels = Ramp(kind.Layout, kind.Bits, context);
        converter.Convert(pixels);
    }
    std::vector<uint8_t> cmyk(64);
    for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 53);
    std::vector<uint8_t> bgr(48);
    for (const bool inverted : {false, true}) varnel::TCMYKToRGB(bytes, inverted, context).ConvertRow(cmyk, bgr);
    varnel::JPEGIccProfile(bytes);
    return 0;
}
