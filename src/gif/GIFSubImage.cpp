/*
 * Holds one GIF frame as a buffer of 8-bit colour indexes with its place, local colour table and
 * extensions, and reads, writes and copies it. Pixels are allocated on a size change or on first
 * access, and their byte count is kept in a total at the owning image. A frame may have no image
 * and still carry extensions. Loading takes extensions, descriptor, table and pixels in that
 * order, and saving mirrors it. The list code at the end builds frames from a stream until the
 * trailer.
 */
#include "gif/GIFSubImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "color/StandardPalettes.h"
#include "gif/GIFEncoders.h"
#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFStreamIO.h"
#include "gif/LZWDecoder.h"
#include "platform/Exceptions.h"

namespace varnel {

TGIFSubImage::TGIFSubImage(TGIFImage* ownerImage)
    : TGIFItem(ownerImage),
      extensionList_(std::make_unique<TGIFExtensionList>(ownerImage)),
      localTable_(std::make_unique<TGIFLocalColorMap>(*this)) {}

TGIFSubImage::~TGIFSubImage() {
    // The extensions go first: a graphic control extension updates its frame as it goes.
    extensionList_->ClearItems();
    // This hands the byte count back to the owning image, which must therefore still be alive.
    ReleasePixels();
}

TRect TGIFSubImage::FrameBounds() const {
    return Rect(frameLeft_, frameTop_, frameLeft_ + frameWidth_, frameTop_ + frameHeight_);
}

// Moving a frame keeps its pixels; a new width or height discards them for a fresh buffer. The
// range checks come before any field changes, so a rejected rectangle leaves the frame as it was:
// left 65000 with width 600 gives 65600, above 65535, and throws.
void TGIFSubImage::SetFrameBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const auto inRange = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
    if (!inRange(left) || !inRange(top) || !inRange(width) || !inRange(height)) throw GIFException(sBadImageSize);
    // The logical screen is a 16-bit size too: a frame reaching beyond it cannot be held.
    if (left + width > 0xFFFF) throw GIFException(sWidthTooSmall);
    if (top + height > 0xFFFF) throw GIFException(sHeightTooSmall);

    const bool changed = width != frameWidth_ || height != frameHeight_;
    frameLeft_ = static_cast<uint16_t>(left);
    frameTop_ = static_cast<uint16_t>(top);
    frameWidth_ = static_cast<uint16_t>(width);
    frameHeight_ = static_cast<uint16_t>(height);
    if (changed) {
        DropCachedBitmap();
        DropMask();
        ReleasePixels();
        AllocatePixels();
    }

    TGIFImage* image = OwnerImage();
    if (image == nullptr) return;
    bool grew = false;
    // The screen only grows here: at 100 wide, a frame with left 60 and width 50 makes it 110. A
    // width of 0 counts as not yet set, so it is filled in without a warning.
    if (image->Width() < left + width) {
        if (image->Width() > 0) {
            ReportWarning(kGIFWarningSeverity, sWidthTooSmall);
            grew = true;
        }
        image->SetWidth(left + width);
    }
    if (image->Height() < top + height) {
        if (image->Height() > 0) {
            ReportWarning(kGIFWarningSeverity, sHeightTooSmall);
            grew = true;
        }
        image->SetHeight(top + height);
    }
    if (grew) ReportWarning(kGIFWarningSeverity, sImageExceedsScreen);
}

// The old buffer goes first so that its bytes do not count against the total limit. A frame of
// zero width or height gets no buffer and no error. Without an owning image the default limits
// apply and no total is checked.
void TGIFSubImage::AllocatePixels(uint8_t fill) {
    ReleasePixels();
    const int64_t count = int64_t{frameWidth_} * frameHeight_;
    if (count == 0) return;
    TGIFImage* image = OwnerImage();
    const TDecodeContext& context = image != nullptr ? image->DecodeContext() : TDecodeContext::Default();
    context.CheckImageSize(frameWidth_, frameHeight_, 8);
    if (image != nullptr) context.CheckFrameBytesTotal(image->FramePixelBytes() + count);
    try {
        pixels_ = TPixelBuffer(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(SOutOfMemory);
    }
    if (fill != 0) std::memset(pixels_.data(), fill, pixels_.size());
    // Counted only once the allocation has succeeded, so a throw above adds nothing to the total.
    if (image != nullptr) image->AddFramePixelBytes(count);
}

void TGIFSubImage::ReleasePixels() {
    if (pixels_.empty()) return;
    if (TGIFImage* image = OwnerImage()) image->AddFramePixelBytes(-PixelBytes());
    pixels_ = TPixelBuffer();
}

void TGIFSubImage::EnsurePixels() {
    if (pixels_.empty()) AllocatePixels();
    // Still empty here means a width or height of zero.
    if (pixels_.empty()) throw GIFException(sImageEmpty);
}

uint8_t* TGIFSubImage::RowAt(int32_t y) {
    if (y < 0 || y >= frameHeight_) throw GIFException(sBadPixelCoordinates);
    EnsurePixels();
    // The offset is computed in 64 bits because a frame may be up to 65535 on both sides. The
    // pointer holds only until the pixels are released or reallocated.
    return pixels_.data() + int64_t{y} * frameWidth_;
}

uint8_t& TGIFSubImage::PixelAt(int32_t x, int32_t y) {
    // RowAt checks only y; without this test an x past the width would reach into the next row.
    if (x < 0 || x >= frameWidth_) throw GIFException(sBadPixelCoordinates);
    return RowAt(y)[x];
}

uint8_t TGIFSubImage::FillValue() const {
    if (hasTransparentIndex_ && controlExtension_ != nullptr) return controlExtension_->TransparentIndex();
    return 0;
}

// A local table with entries wins over the global one. When both are empty the local one is
// returned, so callers get a valid reference but may find no entries in it.
TGIFColorMap& TGIFSubImage::ActiveTable() {
    if (localTable_->EntryCount() > 0) return *localTable_;
    TGIFImage* image = OwnerImage();
    if (image != nullptr && image->ScreenHeader().GlobalTable().EntryCount() > 0)
        return image->ScreenHeader().GlobalTable();
    return *localTable_;
}

int TGIFSubImage::FormatVersion() const {
    return localTable_->Sorted() || extensionList_->ItemCount() > 0 ? 2 : 1;
}

void TGIFSubImage::RenewCachedBitmap() {
    DropCachedBitmap();
    cachedBitmap_ = std::make_unique<TBitmap>();
}

void TGIFSubImage::DropMask() {
    transparencyMask_.reset();
    maskNeeded_ = true;
}

// The cached bitmap's own palette comes first, then the handle kept from an earlier call. A new
// handle is made only after those, and the image's palette is the fallback, returned without being
// kept here.
HPALETTE TGIFSubImage::FramePalette() {
    if (cachedBitmap_ != nullptr) {
        if (HPALETTE palette = cachedBitmap_->Palette()) return palette;
    }
    if (framePaletteHandle_) return framePaletteHandle_.Get();
    TGIFImage* image = OwnerImage();
    if (image != nullptr && image->RequiresDither()) {
        framePaletteHandle_.Reset(WebCubePalette());
        return framePaletteHandle_.Get();
    }
    if (localTable_->EntryCount() > 0) {
        framePaletteHandle_.Reset(localTable_->MakePalette());
        return framePaletteHandle_.Get();
    }
    return image != nullptr ? image->Palette() : nullptr;
}

void TGIFSubImage::ReplacePalette(HPALETTE handle) {
    if (handle == framePaletteHandle_.Get()) return;
    // The image is notified only when this is true, that is, when a cached bitmap made with
    // another palette has to be dropped.
    const bool bitmapDiffers = cachedBitmap_ != nullptr && cachedBitmap_->Palette() != handle;
    framePaletteHandle_.Reset(handle);
    if (bitmapDiffers) {
        DropCachedBitmap();
        if (TGIFImage* image = OwnerImage()) {
            image->SetPaletteModified(true);
            image->Changed(this);
        }
    }
}

// Left and top survive the reset; only the size goes to zero.
void TGIFSubImage::ResetFrame() {
    extensionList_->ClearItems();
    localTable_->ClearTable();
    ReleasePixels();
    SetFrameBounds(frameLeft_, frameTop_, frameWidth_, 0);
    SetFrameBounds(frameLeft_, frameTop_, 0, 0);
    hasTransparentIndex_ = false;
    controlExtension_ = nullptr;
    DropCachedBitmap();
    DropMask();
}

void TGIFSubImage::Assign(const TGIFSubImage* source) {
    // Resetting first would wipe the source when a frame is assigned to itself.
    if (source == this) return;
    ResetFrame();
    if (source == nullptr) return;
    if (!source->IsEmpty()) {
        separatorByte_ = source->separatorByte_;
        // The fields are set directly rather than through SetFrameBounds, so copying neither
        // resizes the owning image's screen nor raises its warnings.
        frameLeft_ = source->frameLeft_;
        frameTop_ = source->frameTop_;
        frameWidth_ = source->frameWidth_;
        frameHeight_ = source->frameHeight_;
        frameFlags_ = source->frameFlags_;
        hasTransparentIndex_ = source->hasTransparentIndex_;
        AllocatePixels();
        if (!pixels_.empty() && pixels_.size() == source->pixels_.size())
            std::memcpy(pixels_.data(), source->pixels_.data(), pixels_.size());
        localTable_->Assign(*source->localTable_);
    }
    // Extensions are copied also for a frame without image: a comment or loop extension after
    // the last image lives in such a frame and must survive the copy.
    if (source->extensionList_->ItemCount() > 0) {
        // Going through a stream makes new extension objects tied to this frame instead of sharing
        // the source's.
        TMemoryStream buffer;
        const_cast<TGIFExtensionList&>(*source->extensionList_).SaveToStream(buffer);
        buffer.SetPosition(0);
        extensionList_->LoadFromStream(buffer, *this);
    }
    if (!source->IsEmpty() && source->cachedBitmap_ != nullptr) {
        RenewCachedBitmap();
        cachedBitmap_->Assign(source->cachedBitmap_.get());
    }
}

void TGIFSubImage::ComposeFlags() {
    if (localTable_->EntryCount() == 0) {
        // With no local table, the table bit 0x80, the sort bit 0x20 and the three size bits are
        // cleared and the others stay: 0xC7 becomes 0x40.
        frameFlags_ &= 0x58;
    } else {
        frameFlags_ = static_cast<uint8_t>((localTable_->Sorted() ? 0xA0 : 0x80) | (LocalResolution() & 7));
    }
}

void TGIFSubImage::SaveToStream(TStream& stream) {
    extensionList_->SaveToStream(stream);
    // A frame without an image ends after its extensions, which is the form LoadFromStream accepts
    // at the trailer.
    if (IsEmpty()) return;
    ComposeFlags();
    std::array<uint8_t, 10> descriptor{};
    descriptor[0] = separatorByte_;
    PutLE16(descriptor, 1, frameLeft_);
    PutLE16(descriptor, 3, frameTop_);
    PutLE16(descriptor, 5, frameWidth_);
    PutLE16(descriptor, 7, frameHeight_);
    descriptor[9] = frameFlags_;
    WriteBytes(stream, descriptor);
    localTable_->SaveToStream(stream);
    EncodePixels(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    ResetFrame();
    extensionList_->LoadFromStream(stream, *this);

    const std::optional<uint8_t> next = ReadByteOrEnd(stream);
    if (!next) return;
    // The peeked byte is the first of the ten descriptor bytes, or the trailer that the list
    // loader must still see.
    StepBack(stream);
    if (*next == kTrailerByte || *next == 0) return;

    std::array<uint8_t, 10> descriptor{};
    ReadExact(stream, descriptor.data(), 10);
    separatorByte_ = descriptor[0];
    frameLeft_ = GetLE16(descriptor, 1);
    frameTop_ = GetLE16(descriptor, 3);
    frameWidth_ = GetLE16(descriptor, 5);
    frameHeight_ = GetLE16(descriptor, 7);
    frameFlags_ = descriptor[9];

    // If either side is zero, both are replaced by the image's size, even when the other was
    // valid.
    if (frameWidth_ == 0 || frameHeight_ == 0) {
        TGIFImage* image = OwnerImage();
        frameHeight_ = image != nullptr ? static_cast<uint16_t>(image->Height()) : 0;
        frameWidth_ = image != nullptr ? static_cast<uint16_t>(image->Width()) : 0;
        ReportWarning(kGIFWarningSeverity, sImageExceedsScreen);
    }
    if ((frameFlags_ & kFrameLocalTable) != 0) {
        // The three size bits give 2 to 256 entries: 0 gives 2, 3 gives 16 and 7 gives 256.
        const int count = 2 << (frameFlags_ & 7);
        if (count < 2 || count > kMaxGIFColors) throw GIFException(sBadImageColors);
        localTable_->LoadFromStream(stream, count);
    }
    DecodePixels(*this, stream);
}

void TGIFSubImage::EncodePixels(TStream& stream) {
    int bits = 0;
    int colorLimit = 0;
    if (localTable_->EntryCount() > 0) {
        bits = localTable_->IndexBits();
        colorLimit = localTable_->EntryCount();
    } else {
        // Without a local table the index width comes from the image, and the limit is the full
        // range of that width: 4 bits allow 16 colours.
        bits = OwnerImage() != nullptr ? OwnerImage()->ImageIndexBits() : 0;
        colorLimit = 1 << bits;
    }
    std::unique_ptr<TGIFEncoder> encoder;
    // Run-length encoding is used only when the owning image selects it; a frame without an owner
    // uses LZW.
    if (OwnerImage() != nullptr && OwnerImage()->CompressionMethod() == gcmRLE)
        encoder = std::make_unique<TRLEEncoder>();
    else
        encoder = std::make_unique<TLZWEncoder>();
    encoder->Encode(stream, bits, colorLimit, pixels_, IsInterlaced(), frameWidth_, frameHeight_);
}

// TGIFImageList

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage& image) {
    for (;;) {
        // Zero bytes between blocks are skipped. The first other byte is put back, because the
        // frame reads its own introducer.
        std::optional<uint8_t> b = ReadByteOrEnd(stream);
        while (b && *b == 0) b = ReadByteOrEnd(stream);
        if (!b) return;
        StepBack(stream);
        if (*b == kTrailerByte) return;
        if (*b != kExtensionIntroducer && *b != kImageSeparator) {
            // An unknown block ends the loading with a warning, and the frames read so far stay in
            // the list.
            ReportWarning(kGIFWarningSeverity, sUnknownBlockType);
            return;
        }
        // Checked before the frame is built, with one added for the frame about to be read.
        image.DecodeContext().CheckFrameCount(int64_t{ItemCount()} + 1);
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->LoadFromStream(stream);
        // The frame joins the list only after loading fully; if loading throws, it is freed and
        // its pixel bytes are taken off the image's total.
        AppendItem(std::move(frame));
        // The position in percent of the size, rounded to the nearest whole percent; in 64 bits
        // so that large files do not overflow.
        const int64_t size = stream.Size();
        const int64_t position = std::clamp<int64_t>(stream.Position(), 0, size);
        // Adding half the size rounds to nearest: position 2 of 3 gives (200 + 1) / 3 = 67. An
        // empty size reports 100 and avoids dividing by zero.
        const int percent = size > 0 ? static_cast<int>((position * 100 + size / 2) / size) : 100;
        image.Progress(this, TProgressStage::psRunning, static_cast<uint8_t>(percent), false, TRect{}, "Loading...");
    }
}

void TGIFImageList::SaveToStream(TStream& stream) {
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        FrameAt(i)->SaveToStream(stream);
        // Progress counts frames here, not bytes: after the third of four it reports 75.
        if (TGIFImage* image = OwnerImage())
            image->Progress(this, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(i + 1, 100, count)), false,
                            TRect{}, "Saving...");
    }
}

}  // namespace varnel
