/*
 * Defines a whole picture format, with its reader, its writer and one option, in a single
 * descriptor, and registers it for a test. The reader takes a five-byte header and then fills the
 * pixel rows straight from the stream; the writer puts out the same layout with each sample
 * multiplied by the gain. The descriptor is built on first use, and the registration object pairs
 * it with the helper's path.
 */
#include "support/TinyFormat.h"

#include <algorithm>
#include <vector>

#include "app/run/FormatUnits.h"
#include "platform/Exceptions.h"
#include "sandbox/DecodeSandbox.h"

namespace varnel::test {

namespace {

TFormatDescriptor MakeTinyFormat() {
    TFormatDescriptor format;
    format.Name = "TST";
    format.Extensions = {{"tst", "Test pictures"}};
    format.MimeTypes = {"image/x-varnel-test"};
    format.ComboText = "TST image (*.tst)";
    format.ExtensionText = "TST";
    format.Words = {"tst"};
    format.DestinationOrder = 100;
    format.OptionsPageTitle = "TST";
    TOptionDescriptor gain;
    gain.Name = "tst-gain";
    gain.Kind = TOptionKind::Integer;
    gain.Minimum = 1;
    gain.Maximum = 4;
    gain.Default = "1";
    gain.Caption = "&Gain:";
    gain.SettingsKey = "TSTGain";
    gain.Help = "multiplies every sample of a TST picture, 1 to 4 (default 1)";
    gain.Subject = "the TST gain";
    format.Options = {gain};
    format.Sniff = [](std::span<const uint8_t> head) {
        return head.size() >= 3 && head[0] == 'T' && head[1] == 'S' && head[2] == 'T';
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        // Three signature bytes, then width and height; a 2 × 1 picture is these 5 bytes and 6 of
        // samples.
        uint8_t header[5];
        stream.ReadBuffer(header, sizeof header);
        TImagePixels pixels(header[3], header[4], TSampleLayout::RGB, 8, context);
        for (int32_t y = 0; y < pixels.Height(); ++y) {
            const std::span<uint8_t> row = pixels.MutableRow(y);
            stream.ReadBuffer(row.data(), static_cast<int64_t>(row.size()));
        }
        return TImage(std::move(pixels));
    };
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        const TImagePixels& pixels = image.FirstFrame(request.Context).Pixels;
        // Asking TinyFormat() for the option works here because the writer runs only once the
        // descriptor is finished; a call while it is being built would enter the static's
        // initialisation again.
        const int gain = request.Options.Integer(*TinyFormat().Option("tst-gain"));
        const uint8_t header[5] = {'T', 'S', 'T', static_cast<uint8_t>(pixels.Width()),
                                   static_cast<uint8_t>(pixels.Height())};
        stream.WriteBuffer(header, sizeof header);
        // Pictures of other layouts or depths are turned to 8-bit RGB first, the one form the file
        // holds.
        const TImagePixels rgb = pixels.Converted(TSampleLayout::RGB, 8, request.Context);
        for (int32_t y = 0; y < rgb.Height(); ++y) {
            std::vector<uint8_t> row(rgb.Row(y).begin(), rgb.Row(y).end());
            // The product is an int, so it can be capped before it is narrowed: 100 with a gain of
            // 3 gives 255, where a plain cast of 300 would give 44.
            for (uint8_t& sample : row) sample = static_cast<uint8_t>(std::min(255, sample * gain));
            stream.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
        }
    };
    return format;
}

}  // namespace

const TFormatDescriptor& TinyFormat() {
    static const TFormatDescriptor format = MakeTinyFormat();
    return format;
}

TTinyFormatRegistration::TTinyFormatRegistration() {
    ProgramFormats().Register(TinyFormat());
    SetDecodeHelperPath(VARNEL_TEST_DECODE_HELPER);
}
TTinyFormatRegistration::~TTinyFormatRegistration() {
    SetDecodeHelperPath("");
    ProgramFormats().Unregister(TinyFormat().Name);
}

}  // namespace varnel::test
