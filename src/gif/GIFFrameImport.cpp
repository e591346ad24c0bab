// Import of bitmaps and other graphics into a GIF frame: indexed bitmaps give their colour
// table and indices, true-colour bitmaps are reduced to a palette first, other graphics become
// a bitmap first (icons and metafiles by drawing), and a transparent source (a transparent
// bitmap, an icon's mask, a metafile's uncovered background) adds a transparent colour.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "color/ColorReduction.h"
#include "color/DIB.h"
#include "gif/GIFException.h"
#include "gif/GIFFrameProgress.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/MetafileFormat.h"
#include "graphics/MetafilePlayer.h"
#include "graphics/Picture.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr const char* kConverting = "Converting...";

// Every row y of the reader handed to convert(source row, frame row), with progress.
template <class Convert>
void ImportRows(TGIFSubImage& frame, const TDIBReader& reader, TGIFFrameProgress& progress, Convert&& convert) {
    const int32_t height = frame.FrameHeight();
    for (int32_t y = 0; y < height; ++y) {
        progress.Row(y, height);
        convert(reader.ConstRowAddress(y), frame.RowAt(y));
    }
}

void ImportIndexed8(TGIFSubImage& frame, TBitmap& bitmap, const TDIBReader& reader, TGIFFrameProgress& progress) {
    frame.LocalTable().LoadFromDIBSection(bitmap.Storage());
    const size_t width = frame.FrameWidth();
    ImportRows(frame, reader, progress,
               [width](const uint8_t* source, uint8_t* pixels) { std::memcpy(pixels, source, width); });
}

void ImportIndexed4(TGIFSubImage& frame, TBitmap& bitmap, const TDIBReader& reader, TGIFFrameProgress& progress) {
    frame.LocalTable().LoadFromPalette(bitmap.Palette());
    const int32_t width = frame.FrameWidth();
    ImportRows(frame, reader, progress, [width](const uint8_t* source, uint8_t* pixels) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t b = source[x / 2];
            pixels[x] = (x & 1) == 0 ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
        }
    });
}

void ImportIndexed1(TGIFSubImage& frame, TBitmap& bitmap, const TDIBReader& reader, TGIFFrameProgress& progress) {
    frame.LocalTable().LoadFromPalette(bitmap.Palette());
    const int32_t width = frame.FrameWidth();
    ImportRows(frame, reader, progress, [width](const uint8_t* source, uint8_t* pixels) {
        for (int32_t x = 0; x < width; ++x) pixels[x] = static_cast<uint8_t>((source[x / 8] >> (7 - (x & 7))) & 1);
    });
}

// Builds the colour table from the pixels. Eight recently used colours are kept in a ring that
// is searched backwards from the slot used last, so that runs and small neighbourhoods of equal
// colours skip the table's linear search.
void ImportTrueColor(TGIFSubImage& frame, const TDIBReader& reader, TGIFFrameProgress& progress) {
    struct TSlot {
        int32_t Key = 0;
        int32_t Index = -1;
    };
    TSlot slots[8];
    int cursor = 0;
    TGIFColorMap& table = frame.LocalTable();
    const int32_t width = frame.FrameWidth();
    ImportRows(frame, reader, progress, [&](const uint8_t* source, uint8_t* pixels) {
        for (int32_t x = 0; x < width; ++x, source += 3) {
            const int32_t key = source[0] | (source[1] << 8) | (source[2] << 16);
            int slot = cursor;
            int found = -1;
            do {
                if (slots[slot].Index < 0) break;
                if (slots[slot].Key == key) {
                    found = slot;
                    break;
                }
                slot = (slot + 7) & 7;
            } while (slot != cursor);
            if (found >= 0) {
                pixels[x] = static_cast<uint8_t>(slots[found].Index);
                cursor = found;
                continue;
            }
            // The table holds red, green, blue: the key's bytes are given in that order.
            const int index = table.AppendUniqueColor(RGB(source[2], source[1], source[0]));
            pixels[x] = static_cast<uint8_t>(index);
            cursor = (cursor + 1) & 7;
            slots[cursor] = TSlot{key, index};
        }
    });
}

bool IsIndexed(TBitmapPixelFormat format) {
    return format == TBitmapPixelFormat::px1Bit || format == TBitmapPixelFormat::px4Bit ||
           format == TBitmapPixelFormat::px8Bit;
}

}  // namespace

void TGIFSubImage::Assign(TGraphic* source) {
    if (source == nullptr) {
        ResetFrame();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        ImportBitmap(*bitmap);
        return;
    }
    ImportGraphic(*source);
}

void TGIFSubImage::Assign(TPicture& picture) { Assign(picture.Graphic()); }

void TGIFSubImage::ImportBitmap(TBitmap& source) {
    ResetFrame();
    // A palette handle left from an earlier rendering would be released by the first change of
    // the local table, and with it the cached bitmap that this import is about to set: release
    // it now.
    ReplacePalette(nullptr);
    if (source.Empty()) return;
    SetFrameWidth(source.Width());
    SetFrameHeight(source.Height());

    TBitmapPixelFormat format = source.PixelFormat();
    int tableLimit = kMaxGIFColors;
    if (IsIndexed(format)) {
        RenewCachedBitmap();
        cachedBitmap_->Assign(&source);
    } else {
        TGIFImage* image = OwnerImage();
        const TGIFImageDefaults& defaults = kGIFImageDefaults;
        const auto method = static_cast<TPaletteReduction>(image != nullptr ? image->ReductionMethod()
                                                                            : defaults.ReductionMethod);
        const auto diffusion =
            static_cast<TErrorDiffusion>(image != nullptr ? image->DitherMethod() : defaults.DitherMethod);
        const int32_t bits = image != nullptr ? image->ReductionBitCount() : defaults.ReductionBitCount;
        const int32_t colors = image != nullptr ? image->ReductionColorCount() : 0;
        DropCachedBitmap();
        cachedBitmap_ = ReduceToPalette(source, TReductionRequest{.Method = method,
                                                                  .Diffusion = diffusion,
                                                                  .PaletteBits = bits,
                                                                  .OctreeColors = colors,
                                                                  .NearestMatching = image != nullptr &&
                                                                                     image->NearestMatching(),
                                                                  .Quantizer = static_cast<TPaletteQuantizer>(
                                                                      image != nullptr ? image->ReductionQuantizer() : 0)});
        format = cachedBitmap_->PixelFormat();
        // The reduced bitmap's colour table is always completed to 256 entries; a palette of a
        // chosen size keeps only its own colours, so that the file's table is no larger than
        // needed (its pixels never use the entries after them).
        if (method == TPaletteReduction::prOctree && colors > 0) tableLimit = colors;
    }
    // Setting the size allocated the pixels (all 0) already.
    EnsurePixels();

    TGIFFrameProgress progress(*this, kConverting);
    progress.Report(TProgressStage::psStarting, 0);
    try {
        if (!IsIndexed(format)) format = TBitmapPixelFormat::px24Bit;
        // The rows are read from a second bitmap that shares the cached one's pixels, so that
        // the import reads to the end whatever happens to the cache meanwhile.
        TBitmap reading;
        reading.Assign(cachedBitmap_.get());
        const TDIBReader reader(reading, format);
        switch (format) {
            case TBitmapPixelFormat::px8Bit:
                ImportIndexed8(*this, reading, reader, progress);
                break;
            case TBitmapPixelFormat::px4Bit:
                ImportIndexed4(*this, reading, reader, progress);
                break;
            case TBitmapPixelFormat::px1Bit:
                ImportIndexed1(*this, reading, reader, progress);
                break;
            default:
                ImportTrueColor(*this, reader, progress);
                break;
        }
        if (LocalTable().EntryCount() > tableLimit) LocalTable().KeepFirstEntries(tableLimit);
        if (source.Transparent()) ApplyTransparencyMask(source.TransparencyMask());
    } catch (...) {
        try {
            progress.Report(TProgressStage::psEnding, 0);
        } catch (...) {
            // The import's own error is the one that counts.
        }
        throw;
    }
    progress.Report(TProgressStage::psEnding, 100);
}

void TGIFSubImage::ApplyTransparencyMask(TBitmap& mask) {
    LocalTable().OptimizeTable();
    // The table was sorted and the pixels renumbered: the cached bitmap no longer shows them.
    DropCachedBitmap();
    const int count = LocalTable().EntryCount();
    if (count == 0 || count == kMaxGIFColors) return;
    const int transparent = LocalTable().AppendColor(clBlack);

    const TPixelStorage& storage = mask.Storage();
    const int32_t width = std::min<int32_t>(frameWidth_, storage.Width());
    const int32_t height = std::min<int32_t>(frameHeight_, storage.Height());
    bool found = false;
    std::vector<uint32_t> values(static_cast<size_t>(std::max(width, 0)));
    for (int32_t y = 0; y < height; ++y) {
        storage.ReadValues(y, 0, width, values.data());
        uint8_t* pixels = nullptr;
        for (int32_t x = 0; x < width; ++x) {
            if (values[static_cast<size_t>(x)] == 0) continue;
            if (pixels == nullptr) pixels = RowAt(y);
            pixels[x] = static_cast<uint8_t>(transparent);
            found = true;
        }
    }
    if (!found) {
        LocalTable().RemoveColor(transparent);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(*this);
    control->SetTransparentFlag(true);
    control->SetTransparentIndex(static_cast<uint8_t>(transparent));
    ExtensionList().AppendItem(std::move(control));
}

void TGIFSubImage::DrawIntoTrueColor(TBitmap& bitmap, TGraphic& graphic) {
    // The depth is set before the size, so that the empty bitmap is never allocated at the
    // display's depth first; the pixels come out the same.
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetHeight(graphic.Height());
    bitmap.SetWidth(graphic.Width());
    bitmap.Canvas().Draw(0, 0, graphic);
}

void TGIFSubImage::ImportGraphic(TGraphic& source) {
    ResetFrame();
    if (source.Empty()) return;
    auto* icon = dynamic_cast<TIcon*>(&source);
    auto* metafile = dynamic_cast<TMetafile*>(&source);
    {
        // Icons and metafiles have no conversion to a bitmap: they are drawn first, and
        // assigned only when drawing fails. Other graphics the other way round. The first
        // attempt's error gives way to the second's.
        TBitmap bitmap;
        if (icon != nullptr || metafile != nullptr) {
            // A frame cannot be larger than this; a header claiming more is refused before the
            // drawing allocates its bitmaps.
            if (source.Width() > 0xFFFF || source.Height() > 0xFFFF) throw GIFException(sBadImageSize);
            // A program without its metafile player says so, rather than the refusal of the
            // assignment that a failed drawing falls back to.
            if (metafile != nullptr) RequireMetafilePlayer();
            try {
                DrawIntoTrueColor(bitmap, source);
            } catch (const ETooMuchDrawingWork&) {
                // Assigning would draw the same records again; a stop means stop.
                throw;
            } catch (const EDecodeStopped&) {
                throw;
            } catch (const Exception&) {
                bitmap.Assign(&source);
            }
        } else {
            try {
                bitmap.Assign(&source);
            } catch (const Exception&) {
                DrawIntoTrueColor(bitmap, source);
            }
        }
        ImportBitmap(bitmap);
    }
    if (icon != nullptr) {
        if (const std::unique_ptr<TBitmap> mask = icon->MaskBitmap()) ApplyTransparencyMask(*mask);
    } else if (metafile != nullptr) {
        const std::unique_ptr<TBitmap> mask = MetafileBackgroundMask(*metafile);
        ApplyTransparencyMask(*mask);
    }
}

}  // namespace varnel
