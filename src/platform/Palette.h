// Logical palettes behind opaque handles, in the shape the codecs use them: create from
// entries, query entries and count, delete; the stock default palette of the 20 static system
// colours and a fixed 256-entry halftone palette. TPaletteHandle owns one handle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Types.h"

namespace varnel {

struct TPaletteObject;
using HPALETTE = TPaletteObject*;

// At most 256 entries are kept by the codecs, but a palette itself may hold up to 65535.
HPALETTE CreatePalette(std::span<const TPaletteEntry> entries);
// Copies entries start..start+count-1 into out and returns how many were copied; with a null
// out returns the palette's entry count. A null handle gives 0.
int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);
int PaletteEntryCount(HPALETTE palette);
std::vector<TPaletteEntry> PaletteEntries(HPALETTE palette);
// Index of the entry nearest to the colour (squared RGB distance, first wins ties).
int GetNearestPaletteIndex(HPALETTE palette, TColor color);
// Frees a palette; the stock palettes and null handles are left alone.
void DeletePalette(HPALETTE palette);
// A new palette with the same entries; null for null.
HPALETTE CopyPalette(HPALETTE palette);

// The stock default palette: the 20 static system colours (never deleted).
HPALETTE StockDefaultPalette();
// A new 256-entry halftone palette (the caller deletes it).
HPALETTE CreateHalftonePalette();
// The standard 16-colour palette of 4-bit bitmaps.
std::span<const TPaletteEntry, 16> StandardVGAColors();
// The 20 static system colours: the first ten and the last ten of a 256-entry system palette.
std::span<const TPaletteEntry, 20> StaticSystemColors();
// The entries of the halftone palette.
std::span<const TPaletteEntry, 256> HalftoneColors();

// Owns one palette handle and deletes it on every path.
class TPaletteHandle {
public:
    TPaletteHandle() = default;
    explicit TPaletteHandle(HPALETTE palette) : palette_(palette) {}
    ~TPaletteHandle() { DeletePalette(palette_); }
    TPaletteHandle(TPaletteHandle&& other) noexcept : palette_(other.Release()) {}
    TPaletteHandle& operator=(TPaletteHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TPaletteHandle(const TPaletteHandle&) = delete;
    TPaletteHandle& operator=(const TPaletteHandle&) = delete;

    HPALETTE Get() const { return palette_; }
    HPALETTE Release() {
        HPALETTE p = palette_;
        palette_ = nullptr;
        return p;
    }
    void Reset(HPALETTE palette = nullptr) {
        if (palette != palette_) DeletePalette(palette_);
        palette_ = palette;
    }
    explicit operator bool() const { return palette_ != nullptr; }

private:
    HPALETTE palette_ = nullptr;
};

}  // namespace varnel
