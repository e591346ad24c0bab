#include "graphics/JPEGImage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include <jpeglib.h>
// After jpeglib.h: the first inclusion of jerror.h defines the message code enumeration.
#include <jerror.h>

#include "colorprofile/ColorProfile.h"
#include "graphics/FileFormats.h"
#include "graphics/JPEGCodec.h"
#include "graphics/JPEGColorProfile.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TJPEGImage, &TGraphic::StaticClass())

namespace {

// The quantizer's palette size: 256 less the 20 static colours of a palette display.
constexpr int kQuantizedColors = 236;
// Rows handed to the library per call.
constexpr uint32_t kRowsPerCall = 16;
constexpr auto kRunningReportInterval = std::chrono::milliseconds(500);

constexpr const char* SLoading = "Loading...";
constexpr const char* SSaving = "Saving...";

unsigned ScaleDenominator(TJPEGDecodeScale scale) {
    switch (scale) {
        case TJPEGDecodeScale::Half: return 2;
        case TJPEGDecodeScale::Quarter: return 4;
        case TJPEGDecodeScale::Eighth: return 8;
        case TJPEGDecodeScale::FullSize: break;
    }
    return 1;
}

int32_t Scaled(int32_t size, TJPEGDecodeScale scale) {
    const int64_t denominator = ScaleDenominator(scale);
    return static_cast<int32_t>((size + denominator - 1) / denominator);
}

// The progress reports of one compression or decoding: starting with 0, running reports at
// most every 500 milliseconds while the library works, ending with 100, or with 0 when an error
// is in flight.
class TProgressReports {
public:
    TProgressReports(TGraphic& graphic, const char* message) : graphic_(graphic), message_(message) {}

    void Started() {
        last_ = std::chrono::steady_clock::now();
        graphic_.Progress(&graphic_, TProgressStage::psStarting, 0, false, TRect{}, message_);
    }

    void Running(int percent, const TRect& ready) {
        PollStop();
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kRunningReportInterval) return;
        last_ = now;
        Report(percent, false, ready);
    }

    // A report that is always made: a scan of a progressive file is ready to be drawn.
    void Redraw(int percent, const TRect& ready) {
        last_ = std::chrono::steady_clock::now();
        Report(percent, true, ready);
    }

    void Finished() { graphic_.Progress(&graphic_, TProgressStage::psEnding, 100, false, TRect{}, message_); }

    // While an error is in flight; a subscriber's own failure must not replace that error.
    void Failed() noexcept {
        try {
            graphic_.Progress(&graphic_, TProgressStage::psEnding, 0, false, TRect{}, message_);
        } catch (...) {
        }
    }

private:
    void Report(int percent, bool redraw, const TRect& ready) {
        graphic_.Progress(&graphic_, TProgressStage::psRunning, static_cast<uint8_t>(std::clamp(percent, 0, 100)),
                          redraw, ready, message_);
    }

    TGraphic& graphic_;
    std::string message_;
    std::chrono::steady_clock::time_point last_{};
};

// Copies the library's colour map into the first entries of the colour table.
void TakeColorMap(const jpeg_decompress_struct& info, TPixelStorage& storage) {
    std::vector<TRGBQuad>& table = storage.ColorTable();
    table.assign(256, TRGBQuad{});
    const int count = std::clamp(info.actual_number_of_colors, 0, 256);
    const bool grey = info.out_color_components == 1;
    for (int i = 0; i < count; ++i) {
        TRGBQuad& entry = table[static_cast<size_t>(i)];
        entry.rgbRed = info.colormap[0][i];
        entry.rgbGreen = grey ? info.colormap[0][i] : info.colormap[1][i];
        entry.rgbBlue = grey ? info.colormap[0][i] : info.colormap[2][i];
    }
}

// Reads the rows of one output pass from the top down into the storage's rows; CMYK rows are
// read into a buffer of their own and turned into the storage's blue, green and red.
void ReadRows(TJPEGDecompressor& decompressor, TPixelStorage& storage, const TCMYKToRGB* cmyk) {
    jpeg_decompress_struct& info = decompressor.Info();
    std::array<JSAMPROW, kRowsPerCall> rows{};
    const size_t cmykRowBytes = static_cast<size_t>(info.output_width) * 4;
    std::vector<uint8_t> cmykRows(cmyk != nullptr ? cmykRowBytes * kRowsPerCall : 0);
    while (info.output_scanline < info.output_height) {
        const uint32_t first = info.output_scanline;
        const uint32_t count = std::min(kRowsPerCall, info.output_height - first);
        for (uint32_t i = 0; i < count; ++i)
            rows[i] = cmyk != nullptr ? cmykRows.data() + i * cmykRowBytes : storage.Row(static_cast<int32_t>(first + i));
        // The memory source never suspends, so no rows means the library has given up on this
        // pass; finishing it reports the missing rows.
        const uint32_t got = decompressor.ReadScanlines(rows.data(), count);
        if (cmyk != nullptr)
            for (uint32_t i = 0; i < got; ++i)
                cmyk->ConvertRow(std::span<const uint8_t>(rows[i], cmykRowBytes),
                                 std::span<uint8_t>(storage.Row(static_cast<int32_t>(first + i)),
                                                    static_cast<size_t>(info.output_width) * 3));
        if (got == 0) break;
    }
}

}  // namespace

TJPEGImage::TJPEGImage() : settings_(kJPEGDefaults) {}

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TGraphic* source) {
    if (source == this) return;
    if (source != nullptr && source->InheritsFrom(TJPEGImage::StaticClass())) {
        const auto& other = static_cast<const TJPEGImage&>(*source);
        std::unique_ptr<TBitmap> bitmap;
        if (other.bitmap_ != nullptr) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(other.bitmap_.get());
        }
        data_ = other.data_;
        bitmap_ = std::move(bitmap);
        Changed(this);
        return;
    }
    if (source != nullptr && source->InheritsFrom(TBitmap::StaticClass())) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(source);
        data_.reset();
        bitmap_ = std::move(bitmap);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TGraphic& dest) {
    if (dest.InheritsFrom(TBitmap::StaticClass())) {
        dest.Assign(&Bitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) { canvas.StretchDraw(rect, Bitmap()); }

bool TJPEGImage::Empty() const {
    const bool noData = data_ == nullptr || data_->Bytes.empty();
    return noData && (bitmap_ == nullptr || bitmap_->Empty());
}

int32_t TJPEGImage::Width() const {
    if (bitmap_ != nullptr) return bitmap_->Width();
    return data_ != nullptr ? Scaled(data_->Width, settings_.DecodeScale) : 0;
}

int32_t TJPEGImage::Height() const {
    if (bitmap_ != nullptr) return bitmap_->Height();
    return data_ != nullptr ? Scaled(data_->Height, settings_.DecodeScale) : 0;
}

void TJPEGImage::SetWidth(int32_t) { throw EInvalidGraphicOperation(SChangeJPGSize); }

void TJPEGImage::SetHeight(int32_t) { throw EInvalidGraphicOperation(SChangeJPGSize); }

void TJPEGImage::LoadFromStream(TStream& stream) {
    auto data = std::make_shared<TJPEGData>();
    data->Bytes = stream.ReadRemaining();
    if (!data->Bytes.empty()) {
        TJPEGDecompressor decompressor(data->Bytes);
        decompressor.ReadHeader();
        const jpeg_decompress_struct& info = decompressor.Info();
        data->Width = static_cast<int32_t>(info.image_width);
        data->Height = static_cast<int32_t>(info.image_height);
        data->GrayScale = info.jpeg_color_space == JCS_GRAYSCALE;
        data->CMYK = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        data->Progressive = decompressor.HasMultipleScans();
    }
    data_ = std::move(data);
    bitmap_.reset();
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
    if (data_ == nullptr || data_->Bytes.empty()) Compress();
    if (data_ != nullptr && !data_->Bytes.empty()) stream.WriteBuffer(data_->Bytes);
}

TBitmap& TJPEGImage::Bitmap() {
    if (bitmap_ == nullptr) {
        if (data_ != nullptr)
            Decode();
        else
            bitmap_ = std::make_unique<TBitmap>();
    }
    return *bitmap_;
}

void TJPEGImage::Compress() {
    data_.reset();
    if (bitmap_ == nullptr || bitmap_->Width() == 0 || bitmap_->Height() == 0) return;

    TProgressReports progress(*this, SSaving);
    try {
        progress.Started();
        // The copy shares the bitmap's pixels; only a bitmap of another depth is converted.
        TBitmap copy;
        copy.Assign(bitmap_.get());
        copy.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        const TPixelStorage& storage = copy.Storage();
        const auto width = static_cast<JDIMENSION>(storage.Width());
        const auto height = static_cast<JDIMENSION>(storage.Height());

        auto data = std::make_shared<TJPEGData>();
        TJPEGCompressor compressor(data->Bytes);
        jpeg_compress_struct& info = compressor.Info();
        compressor.SetProgress([&](int percent) { progress.Running(percent, TRect{}); });
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        // The library takes the bitmap's blue-green-red pixels as they lie.
        info.in_color_space = JCS_EXT_BGR;
        compressor.SetDefaults();
        compressor.SetQuality(settings_.CompressionQuality, true);
        if (settings_.GrayScale) {
            data->GrayScale = true;
            compressor.SetColorSpace(JCS_GRAYSCALE);
        }
        if (settings_.ProgressiveEncoding) {
            data->Progressive = true;
            compressor.SimpleProgression();
        }
        compressor.StartCompress(true);
        std::array<JSAMPROW, kRowsPerCall> rows{};
        while (info.next_scanline < height) {
            const uint32_t first = info.next_scanline;
            const uint32_t count = std::min(kRowsPerCall, height - first);
            // The library only reads the rows it is given.
            for (uint32_t i = 0; i < count; ++i)
                rows[i] = const_cast<JSAMPROW>(storage.Row(static_cast<int32_t>(first + i)));
            compressor.WriteScanlines(rows.data(), count);
        }
        compressor.FinishCompress();
        data->Width = static_cast<int32_t>(width);
        data->Height = static_cast<int32_t>(height);
        data_ = std::move(data);
    } catch (const EAbort&) {
        // A progress subscriber stopped the work: no compressed data is left.
        data_.reset();
        progress.Failed();
        return;
    } catch (...) {
        data_.reset();
        progress.Failed();
        throw;
    }
    progress.Finished();
}

void TJPEGImage::Decode() {
    TProgressReports progress(*this, SLoading);
    try {
        progress.Started();
        TJPEGDecompressor decompressor(data_->Bytes);
        jpeg_decompress_struct& info = decompressor.Info();
        decompressor.SetProgress([&](int percent) {
            progress.Running(percent, Rect(0, 0, static_cast<int32_t>(info.output_width),
                                           static_cast<int32_t>(info.output_scanline)));
        });
        decompressor.ReadHeader();

        info.scale_num = 1;
        info.scale_denom = ScaleDenominator(settings_.DecodeScale);
        info.do_block_smoothing = settings_.BlockSmoothing ? TRUE : FALSE;
        // CMYK colours are turned into RGB here, at 24 bits whatever the depth asked for: the
        // library's quantizer would choose its colours among the ink values.
        const bool cmyk = (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) &&
                          !settings_.GrayScale;
        if (settings_.GrayScale) info.out_color_space = JCS_GRAYSCALE;
        const bool quantize =
            !cmyk && (DecodeDepth() == TJPEGDecodeDepth::Bits8 || info.out_color_space == JCS_GRAYSCALE);
        if (quantize) {
            info.quantize_colors = TRUE;
            info.desired_number_of_colors = kQuantizedColors;
        }
        const bool bestSpeed = settings_.DecodeSpeed == TJPEGDecodeSpeed::BestSpeed;
        if (bestSpeed) {
            info.dct_method = JDCT_IFAST;
            info.two_pass_quantize = FALSE;
            info.dither_mode = JDITHER_ORDERED;
        }
        // Colour output is always three components: blue, green, red for 24-bit rows, and red,
        // green, blue for the quantizer, whose colour map is read in that order; CMYK is read as
        // it is and converted row by row. A file whose colours the library cannot convert fails
        // here instead of overrunning the rows.
        if (info.out_color_space != JCS_GRAYSCALE) info.out_color_space = quantize ? JCS_RGB : JCS_EXT_BGR;
        std::unique_ptr<TCMYKToRGB> cmykToRGB;
        if (cmyk) {
            info.out_color_space = JCS_CMYK;
            // Adobe's files store each ink as 255 less its amount.
            cmykToRGB = std::make_unique<TCMYKToRGB>(JPEGIccProfile(data_->Bytes), info.saw_Adobe_marker != 0,
                                                     DecodeContext());
        }
        const J_DCT_METHOD finalDctMethod = info.dct_method;
        const boolean finalTwoPass = info.two_pass_quantize;
        const J_DITHER_MODE finalDither = info.dither_mode;

        // The library's whole-image buffers (the coefficients of every component of a file of
        // several scans, the two-pass quantizer's copy of the image) and the bitmap are checked
        // against the decode context's limits after the library has checked the file against the
        // output asked for, so that a file it refuses fails with its own error, and before
        // anything of the image's size is allocated; the buffers' bytes are reserved then, the
        // bitmap's when it is allocated.
        const TDecodeContext& context = DecodeContext();
        decompressor.CheckAllocationsAgainst(context, quantize ? 8 : 24);
        const bool multipleScans = decompressor.HasMultipleScans();
        const bool scanByScan = settings_.ProgressiveDisplay && multipleScans;
        if (scanByScan) {
            info.buffered_image = TRUE;
            // Scans before the last are drawn with the one-pass quantizer.
            if (quantize) info.enable_1pass_quant = TRUE;
        }
        decompressor.StartDecompress();
        if (info.output_components != (cmyk ? 4 : quantize ? 1 : 3)) RaiseJPEGError(JERR_CONVERSION_NOTIMPL);

        const auto width = static_cast<int32_t>(info.output_width);
        const auto height = static_cast<int32_t>(info.output_height);
        auto image = std::make_shared<TBitmapImage>();
        image->Storage.Allocate(width, height, quantize ? 8 : 24);
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->SetImage(std::move(image));
        const TRect whole = Rect(0, 0, width, height);

        if (!scanByScan) {
            TPixelStorage& storage = bitmap_->MutableStorage();
            if (quantize) {
                TakeColorMap(info, storage);
                bitmap_->SetPaletteModified(true);
            }
            ReadRows(decompressor, storage, cmykToRGB.get());
        } else {
            const size_t total = data_->Bytes.size();
            for (;;) {
                // Take in the whole of the next scan and look past it for the end of the file, so
                // that the last scan is drawn once, with the final settings.
                int status;
                do {
                    status = decompressor.ConsumeInput();
                } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
                const int scan = info.input_scan_number;
                while (status == JPEG_SCAN_COMPLETED || status == JPEG_ROW_COMPLETED)
                    status = decompressor.ConsumeInput();
                const bool last = status != JPEG_REACHED_SOS;

                info.dct_method = last ? finalDctMethod : JDCT_IFAST;
                if (quantize) {
                    info.two_pass_quantize = last ? finalTwoPass : FALSE;
                    info.dither_mode = last ? finalDither : JDITHER_ORDERED;
                    // Lets the library choose the quantizer for this pass again.
                    info.colormap = nullptr;
                }
                decompressor.StartOutput(scan);
                TPixelStorage& storage = bitmap_->MutableStorage();
                if (quantize) {
                    TakeColorMap(info, storage);
                    bitmap_->SetPaletteModified(true);
                }
                ReadRows(decompressor, storage, cmykToRGB.get());
                decompressor.FinishOutput();
                const size_t consumed = total - info.src->bytes_in_buffer;
                progress.Redraw(static_cast<int>(total > 0 ? consumed * 100 / total : 100), whole);
                if (last) break;
            }
        }
        decompressor.FinishDecompress();
        if (decompressor.EndedEarly()) context.Warn(SJPEGEndsEarly);
        if (decompressor.DataDamaged()) context.Warn(SPictureDamaged);
    } catch (const EAbort&) {
        // A progress subscriber stopped the work: the bitmap stays as far as it got.
        if (bitmap_ == nullptr) bitmap_ = std::make_unique<TBitmap>();
        progress.Failed();
        return;
    } catch (...) {
        bitmap_.reset();
        progress.Failed();
        throw;
    }
    progress.Finished();
}

void TJPEGImage::DecodeSettingChanged() {
    if (data_ != nullptr && bitmap_ != nullptr) {
        bitmap_.reset();
        Changed(this);
    }
}

void TJPEGImage::SetCompressionQuality(int value) { settings_.CompressionQuality = std::clamp(value, 1, 100); }

void TJPEGImage::SetGrayScale(bool value) {
    if (settings_.GrayScale == value) return;
    settings_.GrayScale = value;
    DecodeSettingChanged();
}

TJPEGDecodeDepth TJPEGImage::DecodeDepth() const {
    if (settings_.DecodeDepth) return *settings_.DecodeDepth;
    return DecodeContext().LowColorDisplay() ? TJPEGDecodeDepth::Bits8 : TJPEGDecodeDepth::Bits24;
}

void TJPEGImage::SetDecodeDepth(TJPEGDecodeDepth value) {
    const bool changed = DecodeDepth() != value;
    settings_.DecodeDepth = value;
    if (changed) DecodeSettingChanged();
}

void TJPEGImage::SetDecodeSpeed(TJPEGDecodeSpeed value) {
    if (settings_.DecodeSpeed == value) return;
    settings_.DecodeSpeed = value;
    DecodeSettingChanged();
}

void TJPEGImage::SetDecodeScale(TJPEGDecodeScale value) {
    if (settings_.DecodeScale == value) return;
    settings_.DecodeScale = value;
    DecodeSettingChanged();
}

void TJPEGImage::SetBlockSmoothing(bool value) {
    if (settings_.BlockSmoothing == value) return;
    settings_.BlockSmoothing = value;
    DecodeSettingChanged();
}

void TJPEGImage::SetProgressiveDisplay(bool value) {
    if (settings_.ProgressiveDisplay == value) return;
    settings_.ProgressiveDisplay = value;
    DecodeSettingChanged();
}

void InitializeJPEGUnit() {
    RegisterGraphicFormat("jpeg", "JPEG Image File", TJPEGImage::StaticClass());
    RegisterGraphicFormat("jpg", "JPEG Image File", TJPEGImage::StaticClass());
}

void FinalizeJPEGUnit() { UnregisterGraphicFormats(TJPEGImage::StaticClass()); }

}  // namespace varnel
