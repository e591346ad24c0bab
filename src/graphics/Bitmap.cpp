/*
 * Implements a bitmap whose pixels live in a TBitmapImage that several bitmaps may share. Assign
 * from another bitmap copies only the pointer, and code that changes pixels either takes its own
 * copy through PrivateImage or builds a new image and swaps it in. An image marked Device has its
 * depth settled late: Storage, MutableStorage and saving call ResolveDeviceFormat, which may
 * replace the image. The palette handle and the transparency mask are caches of the image, dropped
 * by ColorTableChanging and PixelsChanging.
 */
#include "graphics/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "graphics/BMPCodec.h"
#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TBitmap, &TGraphic::StaticClass())

namespace {

// Five bits red, six green, five blue. PixelFormat calls a 16-bit image px16Bit only when its
// masks equal these.
constexpr TBitMasks kMasks565{0xF800, 0x07E0, 0x001F};

std::shared_ptr<TBitmapImage> NewImage() {
    auto image = std::make_shared<TBitmapImage>();
    image->Device = true;
    return image;
}

TRGBQuad QuadOf(const TPaletteEntry& e) { return TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0}; }

// Copies the first count pixels of a row (from column 0) between rows of the same depth.
void CopyRowStart(const TPixelStorage& from, int32_t fromRow, TPixelStorage& to, int32_t toRow, int32_t count,
                  std::vector<uint32_t>& scratch) {
    // From 8 bits up a pixel fills whole bytes. Below that a byte copy could spill over: three
    // 4-bit pixels end in the middle of the second byte, whose other half belongs to the fourth
    // pixel. The caller's scratch vector is reused from row to row.
    const int bpp = from.BitsPerPixel();
    if (bpp >= 8) {
        std::memcpy(to.Row(toRow), from.Row(fromRow), static_cast<size_t>(int64_t{count} * (bpp / 8)));
        return;
    }
    scratch.resize(static_cast<size_t>(count));
    from.ReadValues(fromRow, 0, count, scratch.data());
    to.WriteValues(toRow, 0, count, scratch.data());
}

}  // namespace

// Depths other than 1, 2, 4 and 8 give an empty table. The 2-bit table is four greys at even steps
// of 85.
std::vector<TRGBQuad> DefaultColorTable(int bitsPerPixel) {
    std::vector<TRGBQuad> table;
    switch (bitsPerPixel) {
        case 1:
            table = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
            break;
        case 2:
            for (uint8_t v : {0, 85, 170, 255}) table.push_back(TRGBQuad{v, v, v, 0});
            break;
        case 4:
            for (const auto& e : StandardVGAColors()) table.push_back(QuadOf(e));
            break;
        case 8:
            for (const auto& e : HalftoneColors()) table.push_back(QuadOf(e));
            break;
        default:
            break;
    }
    return table;
}

// A 15-bit pixel still occupies 16 bits. Formats without a depth of their own give 0.
int BitsPerPixelOf(TBitmapPixelFormat format) {
    switch (format) {
        case TBitmapPixelFormat::px1Bit:
            return 1;
        case TBitmapPixelFormat::px4Bit:
            return 4;
        case TBitmapPixelFormat::px8Bit:
            return 8;
        case TBitmapPixelFormat::px15Bit:
        case TBitmapPixelFormat::px16Bit:
            return 16;
        case TBitmapPixelFormat::px24Bit:
            return 24;
        case TBitmapPixelFormat::px32Bit:
            return 32;
        case TBitmapPixelFormat::pxDevice:
        case TBitmapPixelFormat::pxCustom:
            break;
    }
    return 0;
}

TBitmap::TBitmap() : image_(NewImage()), canvas_(*this) {}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(TGraphic* source) {
    if (source == this) return;
    if (source == nullptr) {
        SetImage(nullptr);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // Both bitmaps now point to the same image, kept file bytes included. The first one to
        // write through PrivateImage gets its own copy.
        image_ = bitmap->image_;
        transparentMode_ = bitmap->transparentMode_;
        transparentColor_ = bitmap->transparentColor_;
        ColorTableChanging();
        SetTransparent(bitmap->Transparent());
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    if (&canvas == &canvas_) {
        // Drawing onto itself: draw from a copy that shares the current pixels.
        TBitmap copy;
        // The copy holds a second reference to the image, so a write that goes through
        // PrivateImage detaches this bitmap and leaves the copy's pixels as they were.
        copy.Assign(this);
        copy.Draw(canvas, rect);
        return;
    }
    // Storage settles the device format first. TransparencyMask calls it again below, but by then
    // nothing is left to convert, so this reference stays valid.
    const TPixelStorage& source = Storage();
    const TBlitSource from{&source, canvas_.BackgroundColor()};
    // Mask bit 1 keeps the destination. This way of drawing uses its own raster operation and
    // disregards the canvas's copy mode.
    if (Transparent()) {
        const TPixelStorage& mask = TransparencyMask().image_->Storage;
        BlitPixels(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), from, 0, 0, source.Width(),
                   source.Height(), &mask, 0, 0, MakeROP4(KEEPDEST, SRCCOPY));
    } else {
        BlitPixels(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), from, 0, 0, source.Width(),
                   source.Height(), nullptr, 0, 0, canvas.CopyMode());
    }
}

bool TBitmap::Empty() const { return image_->Storage.Empty(); }

int32_t TBitmap::Width() const { return image_->Storage.Width(); }

int32_t TBitmap::Height() const { return image_->Storage.Height(); }

void TBitmap::SetWidth(int32_t value) { SetSize(value, Height()); }

void TBitmap::SetHeight(int32_t value) { SetSize(Width(), value); }

// Setting the current size does nothing and raises no change notice.
void TBitmap::SetSize(int32_t width, int32_t height) {
    if (width == Width() && height == Height()) return;
    Resize(width, height, true);
    Changed(this);
}

void TBitmap::SetSizeForOverwrite(int32_t width, int32_t height) {
    if (width == Width() && height == Height()) return;
    Resize(width, height, false);
    Changed(this);
}

void TBitmap::Resize(int32_t width, int32_t height, bool paintNewPixels) {
    // A reference into the outgoing image, good only until image_ is replaced further down.
    // Building the new image aside also means that a failed allocation leaves the bitmap as it
    // was.
    const TPixelStorage& old = image_->Storage;
    auto image = std::make_shared<TBitmapImage>();
    image->Device = image_->Device;
    TPixelStorage& storage = image->Storage;
    storage = old.EmptyCopy();
    // A bitmap whose depth is not yet known takes the display's depth here.
    const int bpp = old.BitsPerPixel() != 0 ? old.BitsPerPixel() : DecodeContext().DisplayBitsPerPixel;
    const bool newTable = bpp <= 8 && storage.ColorTable().empty();
    if (newTable) storage.ColorTable() = DefaultColorTable(bpp);
    storage.Allocate(width, height, bpp, old.TopDown());

    const int32_t keepWidth = std::min(width, old.Width());
    const int32_t keepHeight = std::min(height, old.Height());
    // Fills the whole area and lets the kept pixels overwrite their part. Going from 10x10 to 20x5
    // needs it because the width grows; when both sides shrink, the copy covers every pixel.
    if (paintNewPixels && !storage.Empty() && (keepWidth < width || keepHeight < height))
        storage.FillValue(Rect(0, 0, width, height), storage.ValueOf(canvas_.Brush().Color));
    if (keepWidth > 0) {
        std::vector<uint32_t> scratch;
        for (int32_t y = 0; y < keepHeight; ++y) CopyRowStart(old, y, storage, y, keepWidth, scratch);
    }
    image_ = std::move(image);
    PixelsChanging();
    if (newTable) ColorTableChanging();
}

HPALETTE TBitmap::Palette() {
    // Built on the first request and kept in paletteCache_. The next ColorTableChanging resets it,
    // so a caller should not hold on to the handle. A bitmap without a colour table gives null.
    if (!paletteCache_) {
        const auto& table = image_->Storage.ColorTable();
        if (table.empty()) return nullptr;
        std::vector<TPaletteEntry> entries;
        entries.reserve(table.size());
        for (const auto& q : table) entries.push_back(TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        paletteCache_.Reset(CreatePalette(entries));
    }
    return paletteCache_.Get();
}

void TBitmap::SetPalette(HPALETTE palette) {
    const std::vector<TPaletteEntry> entries = PaletteEntries(palette);
    const int bpp = image_->Storage.BitsPerPixel();
    if (bpp >= 1 && bpp <= 8) {
        // An empty palette leaves an indexed bitmap unchanged, without a notice.
        if (entries.empty()) return;
        TPixelStorage& storage = PrivateImage().Storage;
        // Copied before the table is overwritten, because the remapping below needs the old
        // colours.
        const std::vector<TRGBQuad> oldTable = storage.ColorTable();
        std::vector<TRGBQuad> table = oldTable;
        // A 4-bit bitmap takes at most the first 16 entries. With a shorter palette the old
        // table's later entries stay.
        const size_t count = std::min(entries.size(), size_t{1} << bpp);
        if (table.size() < count) table.resize(count);
        for (size_t i = 0; i < count; ++i) table[i] = QuadOf(entries[i]);
        storage.ColorTable() = table;
        if (!storage.Empty() && table != oldTable) {
            // Pixels keep their colours as closely as the new table allows.
            std::vector<uint32_t> remap(size_t{1} << bpp);
            // The map has an entry for each value the depth can hold, so no pixel can index past
            // it even if the old table was shorter. If red was entry 3 and is entry 7 in the new
            // table, pixels of value 3 become 7.
            for (size_t i = 0; i < remap.size(); ++i) {
                const TColor c = i < oldTable.size() ? ColorOf(oldTable[i]) : clBlack;
                remap[i] = static_cast<uint32_t>(NearestColorIndex(table, c));
            }
            std::vector<uint32_t> row(static_cast<size_t>(storage.Width()));
            for (int32_t y = 0; y < storage.Height(); ++y) {
                storage.ReadValues(y, 0, storage.Width(), row.data());
                for (auto& v : row) v = remap[v];
                storage.WriteValues(y, 0, storage.Width(), row.data());
            }
        }
    } else {
        // Deeper formats (and a bitmap whose depth is not known yet) only carry the palette.
        TPixelStorage& storage = PrivateImage().Storage;
        std::vector<TRGBQuad> table;
        for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i) table.push_back(QuadOf(entries[i]));
        storage.ColorTable() = std::move(table);
    }
    ColorTableChanging();
    PixelsChanging();
    SetPaletteModified(true);
    Changed(this);
}

void TBitmap::LoadFromStream(TStream& stream) {
    // Read finishes before SetImage runs, so a file that raises an exception leaves the bitmap
    // untouched. A stream with no bytes left gives null, which empties the bitmap.
    SetImage(TBMPCodec::Read(stream, DecodeContext()));
}

void TBitmap::SaveToStream(TStream& stream) {
    // Kept file bytes are written as they are and need no conversion. Otherwise the codec needs a
    // known depth, so the device format is settled first.
    if (!HasKeptFileBytes() && !Empty()) ResolveDeviceFormat();
    TBMPCodec::Write(stream, *image_);
}

TBitmapPixelFormat TBitmap::PixelFormat() const {
    // The device mark outranks the real depth of the pixels.
    if (image_->Device) return TBitmapPixelFormat::pxDevice;
    const TPixelStorage& storage = image_->Storage;
    switch (storage.BitsPerPixel()) {
        case 1:
            return TBitmapPixelFormat::px1Bit;
        case 4:
            return TBitmapPixelFormat::px4Bit;
        case 8:
            return TBitmapPixelFormat::px8Bit;
        case 16:
            // Sixteen bits without masks means the BMP default of five bits per channel.
            if (!storage.HasMasks()) return TBitmapPixelFormat::px15Bit;
            return storage.Masks() == kMasks565 ? TBitmapPixelFormat::px16Bit : TBitmapPixelFormat::pxCustom;
        case 24:
            return TBitmapPixelFormat::px24Bit;
        case 32:
            return storage.HasMasks() ? TBitmapPixelFormat::pxCustom : TBitmapPixelFormat::px32Bit;
        default:
            return TBitmapPixelFormat::pxCustom;
    }
}

void TBitmap::SetPixelFormat(TBitmapPixelFormat format) {
    if (format == TBitmapPixelFormat::pxCustom) throw EInvalidGraphic(SInvalidPixelFormat);
    if (format == TBitmapPixelFormat::pxDevice) {
        if (image_->Device) return;
        // Only the format's name changes until rows are accessed; the pixels are shared still.
        auto image = std::make_shared<TBitmapImage>();
        // A new image is made rather than the old one marked, since bitmaps sharing it would
        // change format too. It carries no kept file bytes, so saving writes the pixels.
        image->Storage = image_->Storage;
        image->Device = true;
        image_ = std::move(image);
        PixelsChanging();
        Changed(this);
        return;
    }
    if (format == PixelFormat()) return;
    const int bpp = BitsPerPixelOf(format);
    const TBitMasks* masks = format == TBitmapPixelFormat::px16Bit ? &kMasks565 : nullptr;
    const TPixelStorage& storage = image_->Storage;
    if (image_->Device && storage.BitsPerPixel() == bpp && storage.HasMasks() == (masks != nullptr) &&
        (masks == nullptr || storage.Masks() == *masks)) {
        // A device bitmap already laid out as asked: only the format's name changes.
        if (image_.use_count() > 1) {
            // Sharers must go on seeing a device bitmap, so the flag is cleared on a copy. The
            // copy includes any kept file bytes.
            auto image = std::make_shared<TBitmapImage>(*image_);
            image_ = std::move(image);
        }
        image_->Device = false;
        Changed(this);
        return;
    }
    Convert(bpp, masks);
    Changed(this);
}

// Builds the converted image aside and swaps it in at the end. Callers send the change notice
// themselves; ResolveDeviceFormat sends none.
void TBitmap::Convert(int bitsPerPixel, const TBitMasks* masks) {
    const TPixelStorage& old = image_->Storage;
    auto image = std::make_shared<TBitmapImage>();
    TPixelStorage& storage = image->Storage;
    storage = old.EmptyCopy();
    const bool sameTable = old.BitsPerPixel() == bitsPerPixel && bitsPerPixel <= 8;
    if (bitsPerPixel <= 8) {
        // An indexed target gets the standard table, not one made from the picture: going from 24
        // to 8 bits maps each colour to the nearest halftone colour.
        if (!sameTable) storage.ColorTable() = DefaultColorTable(bitsPerPixel);
    } else if (old.BitsPerPixel() <= 8) {
        storage.ColorTable().clear();  // the indices' table means nothing to direct colours
    }
    if (masks != nullptr)
        storage.SetMasks(*masks);
    else
        storage.ClearMasks();
    if (storage.ColorTable() != old.ColorTable()) {
        // The counts describe the old table and would mislead once it differs.
        storage.Header().ColorsUsed = 0;
        storage.Header().ColorsImportant = 0;
    }
    if (old.Empty()) {
        // There are no pixels to convert, but the depth is remembered, and a later Resize
        // allocates with it.
        storage.SetLayout(bitsPerPixel, old.TopDown());
    } else {
        storage.Allocate(old.Width(), old.Height(), bitsPerPixel, old.TopDown());
        std::vector<TColor> row(static_cast<size_t>(old.Width()));
        TNearestColorMap map(storage.ColorTable());
        for (int32_t y = 0; y < old.Height(); ++y) {
            old.ReadColors(y, 0, old.Width(), row.data());
            storage.WriteColors(y, 0, old.Width(), row.data(), &map);
        }
    }
    // Compared before the swap, because old refers into the image that image_ is about to release.
    const bool tableChanged = storage.ColorTable() != old.ColorTable();
    image_ = std::move(image);
    PixelsChanging();
    if (tableChanged) ColorTableChanging();
}

void TBitmap::ResolveDeviceFormat() {
    // An empty bitmap stays a device bitmap until it has pixels. Since this method may replace
    // image_, references into the storage taken before the call may no longer be valid.
    if (!image_->Device || image_->Storage.Empty()) return;
    const int bpp = DecodeContext().DisplayBitsPerPixel;
    const TPixelStorage& storage = image_->Storage;
    if (storage.BitsPerPixel() == bpp && !storage.HasMasks()) {
        image_->Device = false;  // the same pixels either way: sharers may see the new name too
        return;
    }
    // A new image keeps sharers' pixels untouched; the file bytes stay, the pixels are the same.
    std::shared_ptr<TBitmapImage> before = image_;
    // Convert replaces image_ with one that has no kept file bytes; before keeps the old image
    // alive so they can be copied back, and saving still gives the original file.
    Convert(bpp, nullptr);
    image_->KeptFileBytes = before->KeptFileBytes;
    image_->KeptPixelOffset = before->KeptPixelOffset;
}

uint8_t* TBitmap::ScanLine(int32_t row) {
    if (row < 0 || row >= Height()) throw EInvalidGraphicOperation(SScanLine);
    // The pointer leads into this bitmap's own image and is lost when that is replaced, as by a
    // new size or format. The mask is marked stale now, but no change notice is sent for what the
    // caller writes.
    return MutableStorage().Row(row);
}

TColor TBitmap::TransparentColor() {
    // A fixed colour is returned as it was set. In automatic mode the first pixel of the last row
    // decides, except that 1-bit bitmaps take white and empty ones clNone.
    if (transparentMode_ == TTransparentMode::tmFixed) return transparentColor_;
    const TPixelStorage& storage = image_->Storage;
    if (storage.Empty()) return clNone;
    if (storage.BitsPerPixel() == 1) return clWhite;
    return storage.PixelColor(0, storage.Height() - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    transparentMode_ = TTransparentMode::tmFixed;
    maskValid_ = false;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
    if (mode == transparentMode_) return;
    if (mode == TTransparentMode::tmAuto) {
        transparentMode_ = TTransparentMode::tmAuto;
        transparentColor_ = clNone;
        maskValid_ = false;
        Changed(this);
    } else {
        // Freezes the colour that automatic mode gives at this moment. The argument is worked out
        // while the mode is still tmAuto; the call then switches it to tmFixed.
        SetTransparentColor(TransparentColor());
    }
}

TBitmap& TBitmap::TransparencyMask() {
    if (!maskCache_) maskCache_ = std::make_unique<TBitmap>();
    if (maskValid_) return *maskCache_;
    // Must come before TransparentColor: settling the device format can round colours, and an
    // automatic colour read from the unconverted pixels might then match none of the converted
    // ones.
    const TPixelStorage& source = Storage();
    const TColor see = TransparentColor();  // clNone matches no pixel
    auto image = std::make_shared<TBitmapImage>();
    TPixelStorage& mask = image->Storage;
    mask.ColorTable() = DefaultColorTable(1);
    mask.Allocate(source.Width(), source.Height(), 1);
    std::vector<TColor> row(static_cast<size_t>(source.Width()));
    for (int32_t y = 0; y < source.Height(); ++y) {
        source.ReadColors(y, 0, source.Width(), row.data());
        // The row buffer is reused for the mask bits: 1 for a see-through pixel, which Draw's
        // raster operation leaves as the destination has it.
        for (auto& c : row) c = c == see ? 1 : 0;
        mask.WriteValues(y, 0, source.Width(), row.data());
    }
    maskCache_->SetImage(std::move(image));
    // Set last, so that an exception on the way leaves the mask marked as stale and the next call
    // builds it again.
    maskValid_ = true;
    return *maskCache_;
}

const TPixelStorage& TBitmap::Storage() {
    ResolveDeviceFormat();
    return image_->Storage;
}

TBitmapImage& TBitmap::PrivateImage() {
    // A shared image is copied without its kept file bytes, while the sharers keep theirs. An
    // unshared one drops them in place. Either way the pixels are about to change, and saving
    // would otherwise write the old picture.
    if (image_.use_count() > 1) {
        auto image = std::make_shared<TBitmapImage>();
        image->Storage = image_->Storage;
        image->Device = image_->Device;
        image_ = std::move(image);
    } else if (!image_->KeptFileBytes.empty()) {
        image_->KeptFileBytes.clear();
        image_->KeptFileBytes.shrink_to_fit();
        image_->KeptPixelOffset = 0;
    }
    return *image_;
}

TPixelStorage& TBitmap::MutableStorage() {
    // The order matters: settling the format may replace image_, so the private copy and the
    // reference to its storage are taken afterwards.
    ResolveDeviceFormat();
    TPixelStorage& storage = PrivateImage().Storage;
    PixelsChanging();
    return storage;
}

void TBitmap::SetImage(std::shared_ptr<TBitmapImage> image) {
    // Null stands for a new empty image, so image_ always points to something and the other
    // methods use it without a test.
    image_ = image ? std::move(image) : NewImage();
    ColorTableChanging();
    PixelsChanging();
    Changed(this);
}

void TBitmap::CanvasChanged() { Changed(this); }

// Only marks the mask as stale; its bitmap is kept and filled again by the next TransparencyMask.
void TBitmap::PixelsChanging() { maskValid_ = false; }

void TBitmap::ColorTableChanging() { paletteCache_.Reset(); }

}  // namespace varnel
