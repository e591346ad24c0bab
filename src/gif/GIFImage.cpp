#include "gif/GIFImage.h"

#include <algorithm>

#include "color/StandardPalettes.h"
#include "gif/GIFException.h"
#include "gif/GIFExtensionRegistry.h"
#include "graphics/FileFormats.h"
#include "platform/ScopedFlag.h"

namespace varnel {

namespace {

// Start-up and shutdown calls are counted, so that the unit starts and stops once.
int unitStarts = 0;

// What a codec warning means to a user; null for one that only follows another.
const char* UserWarningText(const std::string& message) {
    if (message == sPrematureEnd) return SGIFEndsEarly;
    if (message == sUnknownBlockType) return SGIFRestLeftOut;
    // Reading stops at an unknown block, whose byte then stands where the trailer should.
    if (message == sBadTrailer) return nullptr;
    // Also said after the last pixel of a frame whose data has no end code, which is whole; the
    // decoder itself tells of frames whose pixels are not all there.
    if (message == sBitBufferUnderrun) return nullptr;
    if (message == sBadColorIndex) return SGIFUndefinedColor;
    return SPictureDamaged;
}

}  // namespace

VARNEL_DEFINE_GRAPHIC_CLASS(TGIFImage, &TGraphic::StaticClass())

TGIFImage::TGIFImage()
    : header_(std::make_unique<TGIFHeader>(this)),
      frames_(std::make_unique<TGIFImageList>(this)),
      drawFlags_(kGIFImageDefaults.DrawFlags),
      reductionMethod_(kGIFImageDefaults.ReductionMethod),
      reductionBitCount_(kGIFImageDefaults.ReductionBitCount),
      ditherMethod_(kGIFImageDefaults.DitherMethod),
      compressionMethod_(kGIFImageDefaults.CompressionMethod),
      painterPriority_(kGIFImageDefaults.PainterPriority),
      animationPercent_(kGIFImageDefaults.AnimationPercent) {
    ClearImage();
}

TGIFImage::~TGIFImage() {
    StopAllPainters();
    // The frames refer to the image while they go: free them while it is whole.
    DropImageBitmap();
    frames_->ClearItems();
    imagePalette_.Reset();
}

void TGIFImage::ReportWarning(void* sender, int severity, const std::string& message) {
    if (WarningHandler) WarningHandler(sender, severity, message);
    if (const char* text = UserWarningText(message)) UserWarning(text);
}

void TGIFImage::UserWarning(const std::string& text) {
    {
        // Painters render frames, and so may warn, on their own threads.
        std::lock_guard lock(userWarningsLock_);
        if (std::find(userWarnings_.begin(), userWarnings_.end(), text) != userWarnings_.end()) return;
        userWarnings_.push_back(text);
    }
    DecodeContext().Warn(text);
}

std::unique_ptr<TBitmap> TGIFImage::NewBitmap() const {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetDecodeContext(&DecodeContext());
    return bitmap;
}

void TGIFImage::ClearImage() {
    StopAllPainters();
    {
        std::lock_guard lock(userWarningsLock_);
        userWarnings_.clear();
    }
    frames_->ClearItems();
    header_->GlobalTable().ClearTable();
    header_->SetLogicalWidth(0);
    header_->SetLogicalHeight(0);
    header_->ComposeFlags();
    SetPalette(nullptr);
}

void TGIFImage::SetWidth(int32_t value) {
    if (value < 0 || value > 0xFFFF) throw GIFException(sBadImageSize);
    for (int i = 0; i < FrameCount(); ++i) {
        const TGIFSubImage& frame = *FrameAt(i);
        // A frame at left 10 with width 90 needs a screen of at least 100. The frames are checked
        // before anything is stored, so a refusal leaves the image as it was.
        if (value < frame.FrameLeft() + frame.FrameWidth()) throw GIFException(sWidthTooSmall);
    }
    if (value == Width()) return;
    header_->SetLogicalWidth(static_cast<uint16_t>(value));
    DropImageBitmap();
    Changed(this);
}

void TGIFImage::SetHeight(int32_t value) {
    if (value < 0 || value > 0xFFFF) throw GIFException(sBadImageSize);
    for (int i = 0; i < FrameCount(); ++i) {
        const TGIFSubImage& frame = *FrameAt(i);
        // The same rule downwards: top 5 and height 20 refuse anything below 25.
        if (value < frame.FrameTop() + frame.FrameHeight()) throw GIFException(sHeightTooSmall);
    }
    if (value == Height()) return;
    header_->SetLogicalHeight(static_cast<uint16_t>(value));
    DropImageBitmap();
    Changed(this);
}

// The first source that has a palette wins: the image bitmap, the cached palette, the web cube
// when dithering, the global table, then the first frame. The cube and the global table's palette
// are cached in imagePalette_ and serve later calls.
HPALETTE TGIFImage::Palette() {
    // A call made while another is still running throws instead of recursing without end.
    if (inPaletteQuery_) throw GIFException(sNoColorTable);
    TScopedFlag querying(inPaletteQuery_);
    if (imageBitmap_ != nullptr) {
        if (HPALETTE palette = imageBitmap_->Palette()) return palette;
    }
    if (imagePalette_) return imagePalette_.Get();
    if (RequiresDither()) {
        imagePalette_.Reset(WebCubePalette());
        return imagePalette_.Get();
    }
    if (header_->GlobalTable().EntryCount() > 0) {
        imagePalette_.Reset(header_->GlobalTable().MakePalette());
        return imagePalette_.Get();
    }
    // Passed on without being stored, so imagePalette_ stays empty and the next call asks again.
    if (FrameCount() > 0) return FrameAt(0)->FramePalette();
    return nullptr;
}

// Stores a copy, so the caller's handle is not kept. Without a bitmap, or with one that already
// has this palette, the change is not announced.
void TGIFImage::SetPalette(HPALETTE palette) {
    if (palette == imagePalette_.Get()) return;
    const bool bitmapDiffers = imageBitmap_ != nullptr && imageBitmap_->Palette() != palette;
    imagePalette_.Reset(palette != nullptr ? CopyPalette(palette) : nullptr);
    if (bitmapDiffers) {
        DropImageBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

bool TGIFImage::RequiresDither() const {
    return (drawFlags_ & dfDither) != 0 && ((drawFlags_ & dfAutoDither) == 0 || DecodeContext().LowColorDisplay());
}

// Identity, not content: a copy of an image is not equal to it.
bool TGIFImage::Equals(TGraphic& other) { return &other == this; }

void TGIFImage::LoadFromStream(TStream& stream) {
    Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Loading...");
    ClearImage();
    const int64_t start = stream.Position();
    try {
        // The codec reads byte by byte; it reads from memory, and the caller's stream ends up
        // where the image ended.
        TMemoryStream memory(stream.ReadRemaining());
        header_->LoadFromStream(memory);
        // The frames are painted onto the logical screen: it must keep the context's limit,
        // although it is only allocated when a frame does not cover it.
        DecodeContext().CheckPixelCount(Width(), Height());
        frames_->LoadFromStream(memory, *this);
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(memory);
        stream.SetPosition(start + memory.Position());
    } catch (...) {
        stream.SetPosition(start);
        Progress(this, TProgressStage::psEnding, 0, true, TRect{}, "Loading...");
        throw;
    }
    Progress(this, TProgressStage::psEnding, 100, true, TRect{}, "Loading...");
}

void TGIFImage::SaveToStream(TStream& stream) {
    Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Saving...");
    // Written into memory first so that the target sees a few large writes; on failure the
    // bytes produced so far still reach it.
    TMemoryStream memory;
    try {
        header_->SaveToStream(memory);
        frames_->SaveToStream(memory);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(memory);
    } catch (...) {
        // A second failure, while the partial bytes are passed on, is swallowed so that the first
        // exception is the one rethrown.
        try {
            stream.WriteBuffer(memory.Bytes());
        } catch (...) {
        }
        Progress(this, TProgressStage::psEnding, 0, true, TRect{}, "Saving...");
        throw;
    }
    try {
        stream.WriteBuffer(memory.Bytes());
    } catch (...) {
        Progress(this, TProgressStage::psEnding, 0, true, TRect{}, "Saving...");
        throw;
    }
    Progress(this, TProgressStage::psEnding, 100, true, TRect{}, "Saving...");
}

void TGIFImage::Assign(TGraphic* source) {
    if (source == this) return;
    if (source == nullptr) {
        ClearImage();
        return;
    }
    if (auto* gif = dynamic_cast<TGIFImage*>(source)) {
        CopyFrom(*gif);
        return;
    }
    AssignGraphic(*source);
}

void TGIFImage::CopyFrom(TGIFImage& source) {
    ClearImage();
    OnProgress = source.OnProgress;
    WarningHandler = source.WarningHandler;
    // The handlers are borrowed for the copy only and left unset afterwards.
    const auto finish = [this](uint8_t percent) {
        Progress(this, TProgressStage::psEnding, percent, false, TRect{}, "Copying...");
        OnProgress = nullptr;
        WarningHandler = nullptr;
    };
    try {
        // Inside the try, so that an exception from a progress handler still runs finish and
        // unsets the handlers.
        Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Copying...");
        header_->Assign(source.ScreenHeader());
        painterPriority_ = source.painterPriority_;
        drawBackground_ = source.drawBackground_;
        drawFlags_ = source.drawFlags_;
        reductionMethod_ = source.reductionMethod_;
        ditherMethod_ = source.ditherMethod_;
        const int count = source.FrameCount();
        for (int i = 0; i < count; ++i) {
            // Made with this image as owner, because AddFrame refuses a frame that belongs to
            // another.
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(source.FrameAt(i));
            AddFrame(std::move(frame));
            // With four frames the reports are 25, 50, 75 and 100 percent.
            Progress(this, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(i + 1, 100, count)), false, TRect{},
                     "Copying...");
        }
    } catch (...) {
        finish(0);
        throw;
    }
    finish(100);
}

// Takes ownership even when it refuses: the frame passed in is then destroyed. The result is the
// index of the new frame.
int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    if (frame == nullptr || frame->OwnerImage() != this) throw GIFException(sUnsupportedObject);
    StopAllPainters();
    const int index = frames_->AppendItem(std::move(frame));
    DropImageBitmap();
    Changed(this);
    return index;
}

// The highest version among the frames, or 0 without frames, which the header refuses to save. The
// search stops at 2, for which the header writes GIF89a.
int TGIFImage::ImageVersion() const {
    int version = 0;
    for (int i = 0; i < FrameCount(); ++i) {
        version = std::max(version, FrameAt(i)->FormatVersion());
        if (version >= 2) break;
    }
    return version;
}

// The widest table decides: a global table of 4 bits and a local one of 8 give 8, and the header
// then pads the global table to 256 entries.
int TGIFImage::ImageIndexBits() const {
    int bits = header_->GlobalTable().IndexBits();
    for (int i = 0; i < FrameCount(); ++i) bits = std::max(bits, FrameAt(i)->IndexBits());
    return bits;
}

void InitializeGIFUnit() {
    if (unitStarts++ > 0) return;
    RegisterGraphicFormat("GIF", "GIF Image", TGIFImage::StaticClass());
    // Made now rather than on first use, so that conversions on several threads only read them.
    ExtensionRegistry();
    AppExtensionRegistry();
}

void FinalizeGIFUnit() {
    // The last matching call cleans up: three starts need three ends. A call without a start does
    // nothing, so the count can't go below 0.
    if (unitStarts == 0 || --unitStarts > 0) return;
    FreeExtensionRegistries();
    UnregisterGraphicFormats(TGIFImage::StaticClass());
}

}  // namespace varnel
