// Colour lookups: each answers, for one palette, which entry a true colour maps to and what
// colour that entry has, so that a dither engine can compute the error it makes. A general
// nearest-colour lookup with a 15-bit cache, and closed forms for the 216-colour cube, the
// 256-level gray ramp and black and white.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Palette.h"

namespace varnel {

class TColorLookup {
public:
    // Which concrete lookup this is: lets row loops call the concrete MatchColor directly
    // instead of through the virtual call (Generic: any other subclass).
    enum class TKind { Generic, Fast, Netscape, GrayScale, Monochrome };

    // The palette is not used by the base class.
    explicit TColorLookup(HPALETTE /*palette*/ = nullptr) {}
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The palette index for the colour; r, g, b receive that entry's colour.
    virtual uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) = 0;

    // Number of palette colours the lookup can return; 0 means it is unusable.
    int32_t ColorCount() const { return colorCount_; }
    TKind Kind() const { return kind_; }

protected:
    TColorLookup(TKind kind, int32_t colorCount) : colorCount_(colorCount), kind_(kind) {}
    int32_t colorCount_ = 0;

private:
    TKind kind_ = TKind::Generic;
};

// Nearest colour of any palette by the sum of absolute channel differences. The answers are
// cached per 15-bit colour cell (5 bits per channel): a cell holding a palette colour answers
// with the first such entry, and otherwise the first colour looked up in a cell decides the
// answer for every later colour of that cell.
class TFastColorLookup final : public TColorLookup {
public:
    // Reads up to 256 entries of the palette; a null palette gives ColorCount 0.
    explicit TFastColorLookup(HPALETTE palette);

    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
        const int key = Key(red, green, blue);
        int index = cache_[static_cast<size_t>(key)];
        if (index < 0) index = Search(key, red, green, blue);
        const TPaletteEntry& e = entries_[static_cast<size_t>(index)];
        r = e.peRed;
        g = e.peGreen;
        b = e.peBlue;
        return static_cast<uint8_t>(index);
    }

    // Red in bits 0-4, green in bits 5-9, blue in bits 10-14.
    static constexpr int Key(uint8_t red, uint8_t green, uint8_t blue) {
        return (red >> 3) | ((green & 0xF8) << 2) | ((blue & 0xF8) << 7);
    }
    // The cached answer of a cell, -1 while it is not filled.
    int16_t CachedIndex(int key) const { return cache_[static_cast<size_t>(key)]; }

private:
    int Search(int key, uint8_t red, uint8_t green, uint8_t blue);

    std::array<TPaletteEntry, 256> entries_{};
    std::unique_ptr<std::array<int16_t, 32768>> cacheBlock_;
    int16_t* cache_;
};

// The 216-colour cube of WebCubePalette: level (value + 3) / 51 per channel (integer division).
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(HPALETTE /*palette*/ = nullptr) : TColorLookup(TKind::Netscape, 216) {}

    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
        const int lr = kLevels[red], lg = kLevels[green], lb = kLevels[blue];
        r = static_cast<uint8_t>(51 * lr);
        g = static_cast<uint8_t>(51 * lg);
        b = static_cast<uint8_t>(51 * lb);
        return static_cast<uint8_t>(36 * lr + 6 * lg + lb);
    }

private:
    static constexpr std::array<uint8_t, 256> kLevels = [] {
        std::array<uint8_t, 256> levels{};
        for (int v = 0; v < 256; ++v) levels[static_cast<size_t>(v)] = static_cast<uint8_t>((v + 3) / 51);
        return levels;
    }();
};

// The 256-level gray ramp of GrayRampPalette: gray = (29 * blue + 150 * green + 77 * red) >> 8.
class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(HPALETTE /*palette*/ = nullptr) : TColorLookup(TKind::GrayScale, 256) {}

    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
        const auto gray = static_cast<uint8_t>((29 * blue + 150 * green + 77 * red) >> 8);
        r = g = b = gray;
        return gray;
    }
};

// Black and white of BlackWhitePalette: white when 29 * blue + 150 * green + 77 * red > 32512.
class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(HPALETTE /*palette*/ = nullptr) : TColorLookup(TKind::Monochrome, 2) {}

    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
        const bool white = 29 * blue + 150 * green + 77 * red > 32512;
        r = g = b = white ? 255 : 0;
        return white ? 1 : 0;
    }
};

}  // namespace varnel
