#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>

#include "app/run/ConversionJob.h"
#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "image/DecodeContext.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

// A stopped run's reading and writing give up inside each codec, not at its end: with the stop
// already asked for, every destination's writer and every such file's reader raises
// EDecodeStopped. BMP has no row loop of its own (its pixels are one block): a run stops it
// between the stages of the conversion instead.
class StopInCodecs : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
};

TEST_P(StopInCodecs, TheWriterAndTheReaderGiveUp) {
    const TFormatDescriptor& destination = DestinationAt(GetParam());
    if (destination.Name == "BMP") GTEST_SKIP() << "stopped between the stages";
    test::TempDir dir;
    const std::string source = dir.CopyIn(test::TestDataPath("png/basn2c08.png"));
    const TConversionSettings settings{.Destination = &destination, .Options = {}};
    const std::string output = dir.File("out." + destination.ExtensionText);
    // The samples alone, without the graphic that read them, so that every destination encodes
    // (none copies the source's own file).
    const TImagePixels samples = ReadPicture(source, TDecodeContext::Default()).FirstFrame(TDecodeContext::Default()).Pixels;
    TImage written(samples);
    WritePicture(written, output, settings, TDecodeContext::Default());
    TImage picture(samples);

    const std::atomic<bool> stop{true};
    TDecodeContext stopped;
    stopped.Stop = &stop;
    const TStopScope scope(stopped);
    TMemoryStream stream;
    EXPECT_THROW(destination.Write(picture, stream, TWriteRequest{settings.Options, stopped}), EDecodeStopped)
        << destination.Name;
    // Readers that leave the decoding to the first look at the pixels are stopped there.
    EXPECT_THROW(ReadPicture(output, stopped).FirstFrame(stopped), EDecodeStopped) << destination.Name;
}

std::string NameOf(const ::testing::TestParamInfo<int>& info) {
    std::string name = DestinationAt(info.param).Name;
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryDestination, StopInCodecs,
                         ::testing::Range(0, static_cast<int>(DestinationFormats().size())), NameOf);

TEST(StopInCodecs, ThePollFollowsTheScopeOfItsThread) {
    std::atomic<bool> stop{false};
    TDecodeContext context;
    context.Stop = &stop;
    EXPECT_NO_THROW(PollStop());
    {
        bool asked = false;
        const TStopScope scope(context, [&] { return asked; });
        EXPECT_NO_THROW(PollStop());
        asked = true;
        EXPECT_THROW(PollStop(), EDecodeStopped);
        asked = false;
        stop = true;
        EXPECT_THROW(PollStop(), EDecodeStopped);
    }
    EXPECT_NO_THROW(PollStop());
}

}  // namespace
}  // namespace varnel
