// Every kind of source against every destination, several copies each, converted by four
// workers at once: the outputs and what is shown equal a one-worker run byte for byte. Built
// with ThreadSanitizer, this is the test that finds state the codecs share between threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;

const char* const kSources[] = {
    "bmp/g/rgb24.bmp",
    "bmp/g/pal8rle.bmp",
    "bmp/g/pal4.bmp",
    "png/basn2c08.png",
    "png/basn3p04.png",
    "png/basn6a08.png",
    "png/g03n2c08.png",
    "png/basi0g16.png",
    "jpeg/baseline-444_rocket_640x427.jpg",
    "jpeg/progressive_400x400.jpg",
    "jpeg/truncated-in-tables_100x100.jpg",
    "gif/real/earthris.gif",
    "gif/pygif-test-suite/image-inside-bg.gif",
    "ico/vlc.ico",
    "ico/webcamoid-256-png-only.ico",
    "metafile/lo-sdk-fish.wmf",
    "metafile/libemf2svg-test-120.emf",
};
constexpr int kCopies = 3;

class ParallelMatrix : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }

    // Converts the whole batch in a folder of its own; what was printed, then every output.
    static std::string Convert(const std::string& format, const std::string& jobs, std::vector<std::string>& outputs) {
        TempDir dir;
        std::vector<std::string> arguments = {"-f", format, "-j", jobs};
        for (int copy = 0; copy < kCopies; ++copy) {
            for (const char* source : kSources) {
                const std::filesystem::path path(source);
                const std::string name =
                    path.stem().string() + "-" + std::to_string(copy) + path.extension().string();
                arguments.push_back(dir.CopyIn(test::TestDataPath(source), name));
            }
        }
        std::ostringstream out, err;
        RunCommandLine(arguments, out, err);
        std::vector<std::filesystem::path> written;
        for (const auto& item : std::filesystem::directory_iterator(dir.Path())) written.push_back(item.path());
        std::sort(written.begin(), written.end());
        for (const auto& path : written) {
            const auto bytes = ReadFileBytes(path.string());
            outputs.push_back(path.filename().string() + ":" + std::string(bytes.begin(), bytes.end()));
        }
        std::string printed = out.str() + err.str();
        for (size_t at; (at = printed.find(dir.Path().string())) != std::string::npos;)
            printed.replace(at, dir.Path().string().size(), "<dir>");
        return printed;
    }
};

TEST_P(ParallelMatrix, FourWorkersGiveWhatOneGives) {
    std::vector<std::string> one, four;
    const std::string printedByOne = Convert(GetParam(), "1", one);
    const std::string printedByFour = Convert(GetParam(), "4", four);
    EXPECT_EQ(printedByFour, printedByOne);
    ASSERT_EQ(four.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_TRUE(four[i] == one[i]) << four[i].substr(0, four[i].find(':'));
    EXPECT_GT(one.size(), std::size(kSources) * kCopies);
}

INSTANTIATE_TEST_SUITE_P(Destinations, ParallelMatrix, ::testing::Values("bmp", "jpg", "png", "gif"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace varnel
