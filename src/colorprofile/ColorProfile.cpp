/*
 * Applies colour profiles to decoded samples through lcms2 and builds the profile bytes that
 * outputs embed. A profile's header is checked by hand first, so that one whose colour space
 * cannot match the samples never reaches a transform. TSRGBConverter keeps its lcms2 handles in a
 * state object and rewrites pixels or palette entries in their own format, while TCMYKToRGB
 * settles in its constructor whether rows go through a transform or a plain formula. Failures
 * inside lcms2 come back as null handles, which become empty byte vectors, warnings or that
 * formula.
 */
#include "colorprofile/ColorProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstring>

#include "colorprofile/LcmsHandles.h"

namespace varnel {

namespace {

// Offset of the colour space field in a profile's 128-byte header.
constexpr size_t kColorSpaceOffset = 16;
constexpr size_t kHeaderBytes = 128;

void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// Only profiles that describe a device's (or a colour space's) colours convert pictures; a
// link or an abstract profile would change colours in its own way.
bool ConvertsPictures(cmsHPROFILE profile) {
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    return kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass ||
           kind == cmsSigColorSpaceClass;
}

TLcmsProfile OpenProfile(cmsContext context, std::span<const uint8_t> bytes) {
    // Anything shorter than the fixed header is turned away before lcms2 sees it.
    if (bytes.size() < kHeaderBytes) return nullptr;
    TLcmsProfile profile(cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    // Resetting closes the profile, so callers have a single failure to test for: null, whether
    // lcms2 could not open the bytes or the class is wrong.
    if (profile && !ConvertsPictures(profile.get())) profile.reset();
    return profile;
}

// Grey with the tone curve of sRGB, for grey pictures.
TLcmsProfile MakeSRGBGreyProfile(cmsContext context) {
    // The order is that of lcms2's parametric type 4, g, a, b, c, d: Y = (aX + b)^g from d upwards
    // and Y = cX below it. An input of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, srgbCurve);
    if (curve == nullptr) return nullptr;
    TLcmsProfile profile(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve));
    // The curve stays ours after the profile is made from it, so it is freed here whether or not
    // the profile came out null.
    cmsFreeToneCurve(curve);
    return profile;
}

cmsUInt32Number LcmsFormat(TSampleLayout layout, int bitsPerSample) {
    const bool wide = bitsPerSample == 16;
    switch (layout) {
        case TSampleLayout::Grey: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
        case TSampleLayout::GreyAlpha: return wide ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
        case TSampleLayout::RGB:
        // Indexed samples are never transformed as indices: the format describes the palette
        // entries, which Convert lays out as RGB triples.
        case TSampleLayout::Indexed: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
        case TSampleLayout::RGBA: return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
    }
    return TYPE_RGB_8;
}

constexpr cmsUInt32Number kIntent = INTENT_PERCEPTUAL;
// Without cmsFLAGS_COPY_ALPHA lcms2 would skip the extra channel and leave whatever the output
// buffer held there.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA;

}  // namespace

TLcmsContext MakeLcmsContext() {
    TLcmsContext context(cmsCreateContext(nullptr, nullptr));
    if (context) cmsSetLogErrorHandlerTHR(context.get(), IgnoreLcmsError);
    return context;
}

TProfileColorSpace ProfileColorSpace(std::span<const uint8_t> profile) {
    if (profile.size() < kHeaderBytes) return TProfileColorSpace::Unknown;
    // Signatures are four characters, padded with a space where the name is shorter, hence "RGB "
    // below; the size check above keeps the four bytes read within the span.
    const auto is = [&](const char* signature) {
        return std::memcmp(profile.data() + kColorSpaceOffset, signature, 4) == 0;
    };
    if (is("GRAY")) return TProfileColorSpace::Gray;
    if (is("RGB ")) return TProfileColorSpace::RGB;
    if (is("CMYK")) return TProfileColorSpace::CMYK;
    return TProfileColorSpace::Unknown;
}

bool ProfileFitsLayout(TProfileColorSpace space, TSampleLayout layout) {
    // CMYK and Unknown fit no layout, since each kind of samples accepts just one colour space.
    return LayoutIsColor(layout) ? space == TProfileColorSpace::RGB : space == TProfileColorSpace::Gray;
}

bool AreSRGBChromaticities(const TChromaticities& c) {
    // The precision of a PNG cHRM chunk's hundred-thousandths, with room for rounding.
    constexpr double kTolerance = 0.0005;
    const double given[] = {c.WhiteX, c.WhiteY, c.RedX, c.RedY, c.GreenX, c.GreenY, c.BlueX, c.BlueY};
    const double srgb[] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    // One coordinate out of tolerance is enough to refuse: a RedX of 0.6404 passes against 0.64,
    // 0.6406 does not.
    for (size_t i = 0; i < std::size(given); ++i)
        if (std::abs(given[i] - srgb[i]) > kTolerance) return false;
    return true;
}

namespace {

constexpr cmsUInt32Number kIccHeaderBytes = 128;

// A profile made here, as the bytes of its file. The library dates the header with the moment
// it was made, which would make every output that embeds it differ from one second to the next:
// the date is set to one fixed moment instead, and the header's profile ID, which would
// cover the date, left unset (zero, as the library leaves it).
std::vector<uint8_t> ProfileFileBytes(cmsHPROFILE profile) {
    std::vector<uint8_t> out;
    cmsUInt32Number size = 0;
    // The first save, given no buffer, only reports the size. The lower bound on it keeps the
    // fixed header writes below, which reach byte 99, inside the vector.
    if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size) || size < kIccHeaderBytes) return out;
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size)) return {};
    // dateTimeNumber at 24: year, month, day, hours, minutes, seconds, big-endian 16-bit each.
    constexpr uint8_t kMadeOn[12] = {0x07, 0xEB, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2027-01-01 00:00:00
    std::copy(std::begin(kMadeOn), std::end(kMadeOn), out.begin() + 24);
    std::fill(out.begin() + 84, out.begin() + 100, uint8_t{0});
    return out;
}

}  // namespace

std::vector<uint8_t> ProfileOfChromaticities(const TChromaticities& c, double exponent) {
    std::vector<uint8_t> out;
    TLcmsContext context = MakeLcmsContext();
    if (!context) return out;
    const cmsCIExyY white = {c.WhiteX, c.WhiteY, 1.0};
    const cmsCIExyYTRIPLE primaries = {{c.RedX, c.RedY, 1.0}, {c.GreenX, c.GreenY, 1.0}, {c.BlueX, c.BlueY, 1.0}};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // Any exponent that is not above zero takes the sRGB curve, negative values and NaN included,
    // because the comparison is then false.
    cmsToneCurve* curve = exponent > 0 ? cmsBuildGamma(context.get(), exponent)
                                       : cmsBuildParametricToneCurve(context.get(), 4, srgbCurve);
    if (curve == nullptr) return out;
    // All three channels share one curve, so it is freed once, after the profile has been built
    // from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    TLcmsProfile profile(cmsCreateRGBProfileTHR(context.get(), &white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return ProfileFileBytes(profile.get());
}

const std::vector<uint8_t>& SRGBProfileBytes() {
    // Initialising a function-local static is thread-safe, so workers may call this at once, and
    // the returned reference stays valid until the program ends.
    static const std::vector<uint8_t> bytes = [] {
        TLcmsContext context = MakeLcmsContext();
        TLcmsProfile profile(cmsCreate_sRGBProfileTHR(context.get()));
        return ProfileFileBytes(profile.get());
    }();
    return bytes;
}

struct TSRGBConverter::TState {
    struct TEntry {
        cmsUInt32Number Format = 0;
        TLcmsTransform Transform;  // null: refused
    };
    // Kept by reference: the context passed to the constructor must outlive the converter, as
    // Convert sends its warnings there.
    const TDecodeContext& Context;
    std::vector<uint8_t> ProfileBytes;
    // Declared before the handles made in it, so that it is released after them.
    TLcmsContext Lcms;
    TLcmsProfile Source;
    TLcmsProfile Grey;
    TLcmsProfile Colour;
    std::vector<TEntry> Transforms;

    // The transform for samples of this format (made on first use), or null.
    cmsHTRANSFORM TransformFor(cmsUInt32Number format, bool grey) {
        // The format alone is the key, so a given format has to be asked for with the same grey
        // value every time. A refused format is found here too, as a null, and is not tried again.
        for (const TEntry& entry : Transforms)
            if (entry.Format == format) return entry.Transform.get();
        TEntry entry{format, nullptr};
        TLcmsProfile& target = grey ? Grey : Colour;
        // The target profile is made once per kind and shared by later formats; release() hands
        // the grey profile's ownership over to the member.
        if (!target) target.reset(grey ? MakeSRGBGreyProfile(Lcms.get()).release() : cmsCreate_sRGBProfileTHR(Lcms.get()));
        if (Source && target)
            entry.Transform.reset(
                cmsCreateTransformTHR(Lcms.get(), Source.get(), format, target.get(), format, kIntent, kFlags));
        Transforms.push_back(std::move(entry));
        // The handle remains owned by the entry. It survives growth of the vector, which moves the
        // owners but not the transforms they point to.
        return Transforms.back().Transform.get();
    }
};

TSRGBConverter::TSRGBConverter(std::span<const uint8_t> profile, const TDecodeContext& context)
    : state_(new TState{context, std::vector<uint8_t>(profile.begin(), profile.end()), MakeLcmsContext(), nullptr,
                        nullptr, nullptr, {}}) {
    // Opened from the state's own copy of the bytes, not the caller's span. If this fails Source
    // stays null, and every Convert then ends in the warning.
    if (state_->Lcms) state_->Source = OpenProfile(state_->Lcms.get(), state_->ProfileBytes);
}

TSRGBConverter::~TSRGBConverter() = default;

bool TSRGBConverter::Convert(TImagePixels& pixels) {
    const TSampleLayout layout = pixels.Layout();
    const TProfileColorSpace space = ProfileColorSpace(state_->ProfileBytes);
    const std::vector<TImageColor>& entries = pixels.Palette();
    // A grey picture may come as palette indices (a grey JPEG decoded through the library's
    // grey levels): its entries are converted as greys.
    const bool greyPalette = layout == TSampleLayout::Indexed && space == TProfileColorSpace::Gray &&
                             std::all_of(entries.begin(), entries.end(), [](const TImageColor& c) {
                                 return c.Red == c.Green && c.Green == c.Blue;
                             });
    const bool fits = greyPalette || ProfileFitsLayout(space, layout);
    const bool grey = greyPalette || !LayoutIsColor(layout);
    // A profile that does not fit skips TransformFor altogether; a misfit and a refusal by lcms2
    // both arrive below as null.
    cmsHTRANSFORM transform =
        fits ? state_->TransformFor(greyPalette ? TYPE_GRAY_8 : LcmsFormat(layout, pixels.BitsPerSample()), grey)
             : nullptr;
    if (transform == nullptr) {
        state_->Context.Warn(SUnusableProfile);
        return false;
    }
    // Tested after the transform, so that even an empty picture reports a profile that cannot be
    // used.
    if (pixels.Empty()) return true;
    if (layout == TSampleLayout::Indexed) {
        std::vector<TImageColor> palette = entries;
        const size_t channels = greyPalette ? 1 : 3;
        std::vector<uint8_t> colours;
        for (const TImageColor& c : palette) colours.insert(colours.end(), {c.Red, c.Green, c.Blue});
        // Grey entries are packed one byte each at the front of the buffer, whose remaining two
        // thirds go unused: three entries fill bytes 0 to 2 of 9.
        if (greyPalette)
            for (size_t i = 0; i < palette.size(); ++i) colours[i] = palette[i].Red;
        std::vector<uint8_t> converted(colours.size());
        cmsDoTransform(transform, colours.data(), converted.data(), static_cast<cmsUInt32Number>(palette.size()));
        for (size_t i = 0; i < palette.size(); ++i) {
            palette[i].Red = converted[channels * i];
            // With 3 channels the offsets of red, green and blue are 0, 1 and 2; with 1 channel
            // all three come to 0, so the single grey is written to each.
            palette[i].Green = converted[channels * i + (channels - 1) / 2];
            palette[i].Blue = converted[channels * i + channels - 1];
        }
        pixels.SetPalette(std::move(palette));
        return true;
    }
    // One scratch row serves the whole picture: each row is copied out and transformed back into
    // its place, which works because input and output share one format.
    std::vector<uint8_t> source(pixels.RowBytes());
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const std::span<uint8_t> row = pixels.MutableRow(y);
        std::copy(row.begin(), row.end(), source.begin());
        cmsDoTransform(transform, source.data(), row.data(), static_cast<cmsUInt32Number>(pixels.Width()));
    }
    return true;
}

struct TCMYKToRGB::TState {
    bool Inverted = false;
    TLcmsContext Lcms;
    TLcmsTransform Transform;
};

TCMYKToRGB::TCMYKToRGB(std::span<const uint8_t> profile, bool inverted, const TDecodeContext& context)
    : state_(std::make_unique<TState>()) {
    // Set before the early return, because the plain formula in ConvertRow needs it when there is
    // no transform.
    state_->Inverted = inverted;
    if (profile.empty() || ProfileColorSpace(profile) != TProfileColorSpace::CMYK) {
        context.Warn(SCMYKWithoutProfile);
        return;
    }
    state_->Lcms = MakeLcmsContext();
    TLcmsProfile source = state_->Lcms ? OpenProfile(state_->Lcms.get(), profile) : nullptr;
    TLcmsProfile srgb(state_->Lcms ? cmsCreate_sRGBProfileTHR(state_->Lcms.get()) : nullptr);
    // The reversed input format lets lcms2 undo the inversion, so ConvertRow passes rows on
    // unchanged. Both profiles are closed when the constructor ends; the transform does not need
    // them afterwards.
    if (source && srgb)
        state_->Transform.reset(cmsCreateTransformTHR(state_->Lcms.get(), source.get(),
                                                      inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                                                      TYPE_BGR_8, kIntent, cmsFLAGS_BLACKPOINTCOMPENSATION));
    // Two warnings: the first says why the profile was dropped, the second which conversion
    // replaces it.
    if (!state_->Transform) {
        context.Warn(SUnusableProfile);
        context.Warn(SCMYKWithoutProfile);
    }
}

TCMYKToRGB::~TCMYKToRGB() = default;

bool TCMYKToRGB::UsesProfile() const { return state_->Transform != nullptr; }

void TCMYKToRGB::ConvertRow(std::span<const uint8_t> cmyk, std::span<uint8_t> bgr) const {
    // Only whole pixels count: 10 CMYK bytes and 9 output bytes give min(2, 3) = 2 pixels.
    const size_t count = std::min(cmyk.size() / 4, bgr.size() / 3);
    if (state_->Transform) {
        cmsDoTransform(state_->Transform.get(), cmyk.data(), bgr.data(), static_cast<cmsUInt32Number>(count));
        return;
    }
    // What is left of white after each ink, the key darkening all three.
    for (size_t i = 0; i < count; ++i) {
        const auto clear = [&](size_t channel) {
            const unsigned v = cmyk[4 * i + channel];
            return state_->Inverted ? v : 255 - v;
        };
        const unsigned key = clear(3);
        // Cyan governs red, which is last in a BGR pixel, hence the index 2 - c. Adding 127 rounds
        // to nearest: 200 and a key of 128 give (25600 + 127) / 255 = 100, and 255 with 255 gives
        // exactly 255, so the cast cannot overflow.
        for (size_t c = 0; c < 3; ++c)
            bgr[3 * i + 2 - c] = static_cast<uint8_t>((clear(c) * key + 127) / 255);
    }
}

}  // namespace varnel
