// TJPEGImage, the JPEG member of the graphic family: it keeps a JPEG file's bytes, decodes them
// into a bitmap on first use, and compresses a bitmap it took over when it is saved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "graphics/JPEGErrors.h"

namespace varnel {

enum class TJPEGDecodeDepth { Bits24, Bits8 };
enum class TJPEGDecodeSpeed { BestQuality, BestSpeed };
// Output scaling: full size, 1/2, 1/4 or 1/8.
enum class TJPEGDecodeScale { FullSize, Half, Quarter, Eighth };

struct TJPEGSettings {
    int CompressionQuality = 90;  // 1 to 100
    // Compress and decode as one grey component.
    bool GrayScale = false;
    bool ProgressiveEncoding = false;
    // Unset: 8 bits when the image's decode context is for a display of 8 or fewer bits per
    // pixel, else 24.
    std::optional<TJPEGDecodeDepth> DecodeDepth;
    // Best speed: fast integer inverse transform, ordered dithering, one-pass quantization.
    TJPEGDecodeSpeed DecodeSpeed = TJPEGDecodeSpeed::BestQuality;
    TJPEGDecodeScale DecodeScale = TJPEGDecodeScale::FullSize;
    // Smooths the blocks of a progressive file whose later scans are missing.
    bool BlockSmoothing = true;
    // Decodes a multi-scan file scan by scan, reporting each scan as it is drawn.
    bool ProgressiveDisplay = false;
};

// The settings a new image starts with.
inline constexpr TJPEGSettings kJPEGDefaults{};

// The warnings of a decode, for the image's decode context (and those of colorprofile/ColorProfile.h
// for a CMYK file).
inline constexpr const char* SJPEGEndsEarly = "the picture ends early; its lower part is grey";

// A JPEG file's bytes with the facts its header gives; shared by every image that holds it and
// never changed once made.
struct TJPEGData {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool GrayScale = false;
    bool Progressive = false;
    // Four components (CMYK, or YCCK that the library turns into CMYK): decoded to RGB through
    // the file's CMYK profile.
    bool CMYK = false;
};

class TJPEGImage : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TJPEGImage)

public:
    TJPEGImage();
    ~TJPEGImage() override;

    // Another TJPEGImage: shares its compressed data and copies its decoded bitmap when it has
    // one. A TBitmap or derived class: drops the compressed data and keeps a copy of the bitmap.
    void Assign(TGraphic* source) override;
    // A TBitmap or derived destination takes the decoded bitmap; anything else is refused.
    void AssignTo(TGraphic& dest) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    // Of the decoded bitmap when there is one, otherwise from the header, scaled.
    int32_t Width() const override;
    int32_t Height() const override;
    // Raise EInvalidGraphicOperation "Cannot change the size of a JPEG image".
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // Takes every byte to the stream's end as the compressed data and reads its header.
    void LoadFromStream(TStream& stream) override;
    // Compresses the decoded bitmap first when there is no compressed data.
    void SaveToStream(TStream& stream) override;

    // The decoded image, decoded from the compressed data on first use.
    TBitmap& Bitmap();
    bool HasBitmap() const { return bitmap_ != nullptr; }
    // Replaces the compressed data by the decoded bitmap compressed with the current settings;
    // no bitmap, or an empty one, leaves no compressed data.
    void Compress();
    // The compressed data; null when there is none.
    const std::shared_ptr<const TJPEGData>& Data() const { return data_; }
    // Whether the compressed data is grey-scale (from its header, or compressed as grey).
    bool DataGrayScale() const { return data_ != nullptr && data_->GrayScale; }
    bool DataProgressive() const { return data_ != nullptr && data_->Progressive; }

    const TJPEGSettings& Settings() const { return settings_; }
    int CompressionQuality() const { return settings_.CompressionQuality; }
    void SetCompressionQuality(int value);
    bool GrayScale() const { return settings_.GrayScale; }
    void SetGrayScale(bool value);
    bool ProgressiveEncoding() const { return settings_.ProgressiveEncoding; }
    void SetProgressiveEncoding(bool value) { settings_.ProgressiveEncoding = value; }
    // The depth set, or the one the decode context's display asks for.
    TJPEGDecodeDepth DecodeDepth() const;
    void SetDecodeDepth(TJPEGDecodeDepth value);
    TJPEGDecodeSpeed DecodeSpeed() const { return settings_.DecodeSpeed; }
    void SetDecodeSpeed(TJPEGDecodeSpeed value);
    TJPEGDecodeScale DecodeScale() const { return settings_.DecodeScale; }
    void SetDecodeScale(TJPEGDecodeScale value);
    bool BlockSmoothing() const { return settings_.BlockSmoothing; }
    void SetBlockSmoothing(bool value);
    bool ProgressiveDisplay() const { return settings_.ProgressiveDisplay; }
    void SetProgressiveDisplay(bool value);

private:
    void Decode();
    // A decode setting changed: a bitmap decoded with the old one is dropped when the
    // compressed data can give it again.
    void DecodeSettingChanged();

    std::shared_ptr<const TJPEGData> data_;
    std::unique_ptr<TBitmap> bitmap_;
    TJPEGSettings settings_;
};

// Registers "jpeg" and "jpg" as "JPEG Image File".
void InitializeJPEGUnit();
// Withdraws TJPEGImage from the format registry.
void FinalizeJPEGUnit();

}  // namespace varnel
