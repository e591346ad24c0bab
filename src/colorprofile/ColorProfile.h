// Colour profiles of decoded pictures, applied through lcms2: samples converted from the
// profile they were made in to sRGB, and the JPEG reader's CMYK rows to RGB. Every conversion
// has an lcms2 context of its own, with its own error handler, so that workers convert at once
// and a profile lcms2 cannot use is a warning, never a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/DecodeContext.h"
#include "image/ImagePixels.h"

namespace varnel {

// The colour space a profile's header names (bytes 16 to 19), read without lcms2: which
// samples the profile can describe.
enum class TProfileColorSpace { Unknown, Gray, RGB, CMYK };
TProfileColorSpace ProfileColorSpace(std::span<const uint8_t> profile);
// Whether a profile of that colour space describes samples of the layout (an indexed
// picture's palette entries are RGB).
bool ProfileFitsLayout(TProfileColorSpace space, TSampleLayout layout);

// The white point and primaries of a colour space, as CIE xy chromaticities.
struct TChromaticities {
    double WhiteX = 0, WhiteY = 0, RedX = 0, RedY = 0, GreenX = 0, GreenY = 0, BlueX = 0, BlueY = 0;
};
// Whether they are sRGB's, to the precision files give them in.
bool AreSRGBChromaticities(const TChromaticities& chromaticities);
// The bytes of an RGB profile of these chromaticities and a pure power curve of the exponent
// (0: sRGB's tone curve); empty when lcms2 cannot make one of them (white and primaries on one
// line, say).
std::vector<uint8_t> ProfileOfChromaticities(const TChromaticities& chromaticities, double exponent);

// The bytes of the sRGB profile that pictures converted to sRGB carry; made once.
const std::vector<uint8_t>& SRGBProfileBytes();

inline constexpr const char* SUnusableProfile =
    "the picture's colour profile cannot be used; its colours are kept as they are";
inline constexpr const char* SCMYKWithoutProfile =
    "the picture's CMYK colours come without a profile; they are converted by the plain formula";

// Converts samples from one profile to sRGB: colour (and an indexed picture's palette) to sRGB,
// grey to the grey of sRGB's tone curve, by the perceptual intent with black-point
// compensation; alpha is left as it is. The profile is opened once and each kind of samples
// gets its transform on first use.
class TSRGBConverter {
public:
    // The profile's bytes are copied. One that lcms2 cannot open leaves a converter that
    // converts nothing.
    TSRGBConverter(std::span<const uint8_t> profile, const TDecodeContext& context);
    ~TSRGBConverter();
    TSRGBConverter(const TSRGBConverter&) = delete;
    TSRGBConverter& operator=(const TSRGBConverter&) = delete;

    // True when the pixels were converted; false, with the warning SUnusableProfile, when the
    // profile cannot describe them or lcms2 refused it.
    bool Convert(TImagePixels& pixels);

    struct TState;

private:
    std::unique_ptr<TState> state_;
};

// Turns rows of CMYK samples (as a JPEG file holds them) into rows of blue, green and red.
// With a CMYK profile the colours go through it to sRGB; without one (or with one lcms2 cannot
// use, after the warning SUnusableProfile) by the plain formula R = (1 - C)(1 - K), with the
// warning SCMYKWithoutProfile. inverted: the samples are stored as Adobe writes them, 255
// meaning no ink.
class TCMYKToRGB {
public:
    TCMYKToRGB(std::span<const uint8_t> profile, bool inverted, const TDecodeContext& context);
    ~TCMYKToRGB();
    TCMYKToRGB(const TCMYKToRGB&) = delete;
    TCMYKToRGB& operator=(const TCMYKToRGB&) = delete;

    bool UsesProfile() const;
    // cmyk holds 4 samples per pixel, bgr 3; as many pixels as the shorter of the two.
    void ConvertRow(std::span<const uint8_t> cmyk, std::span<uint8_t> bgr) const;

    struct TState;

private:
    std::unique_ptr<TState> state_;
};

}  // namespace varnel
