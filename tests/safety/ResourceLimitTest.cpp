// varnel-cli at the edges of the image limits: run as its own process, some cases under an
// address-space limit of 512 MiB (as `ulimit -v` sets it), on files that ask for more memory than
// that, for images exactly at the width limit and one pixel beyond it. A file it cannot convert
// fails with its message and exit status 1 and leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "safety/SafetyFiles.h"
#include "safety/SafetyHooks.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::RunCliProcess;
using test::TCliResult;
using test::Put16;
using test::Put32;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr rlim_t kAddressSpaceLimit = rlim_t{512} << 20;

// An 8-bit run-length BMP of any size whose data is only the end-of-bitmap code: a few bytes
// that decode into width × height bytes of pixels.
std::vector<uint8_t> EmptyRle8Bmp(int32_t width, int32_t height) {
    std::vector<uint8_t> out = test::BmpHeaders(width, height, 8, 1, 2, 2);
    Put32(out, 0x000000);
    Put32(out, 0xFFFFFF);
    out.insert(out.end(), {0, 1});
    return out;
}

// A GIF with one width × height frame whose image data is a clear code and the end code.
std::vector<uint8_t> EmptyGif(uint16_t width, uint16_t height) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, width);
    Put16(out, height);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});  // two-entry global table
    Put32(out, 0);                                                        // frame at (0, 0)
    Put16(out, width);
    Put16(out, height);
    out.insert(out.end(), {0, 2, 1, 0x2C, 0, ';'});  // code size 2: clear (4), end (5)
    return out;
}

// A 24-bit BMP header of width × height followed by only a few bytes of its pixel data.
std::vector<uint8_t> TruncatedBmp24(int32_t width, int32_t height) {
    const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out = test::BmpHeaders(width, height, 24, 0, static_cast<uint32_t>(rowBytes * height));
    out.resize(out.size() + 96, 0x7F);
    return out;
}

// How a case uses the address-space limit: as a bound that its outcome does not depend on, or
// as the cause of the failure it expects.
enum class TLimit { On, Needed };

struct TLimitCase {
    const char* Name;
    const char* SourceName;
    std::vector<uint8_t> (*Make)();
    const char* Format;
    TLimit Limit;
    std::vector<std::string> Messages;      // the failure's message is one of these; none: converts
};

const TLimitCase kLimitCases[] = {
    // Larger than the run's memory budget, which the address-space limit sets: refused before
    // the allocation, by name.
    {"Rle8BmpOf2GBToBmp", "huge.bmp", [] { return EmptyRle8Bmp(1'000'000, 2'000); }, "bmp", TLimit::Needed,
     {"Not enough memory for a picture of 1000000 \u00d7 2000 pixels"}},
    {"GifFrameOf1600MBToPng", "huge.gif", [] { return EmptyGif(40'000, 40'000); }, "png", TLimit::Needed,
     {"Not enough memory for a picture of 40000 \u00d7 40000 pixels"}},
    // Refused before allocation: the pixel data is far shorter than the header says.
    {"TruncatedBmpOf1200MB", "short.bmp", [] { return TruncatedBmp24(20'000, 20'000); }, "bmp", TLimit::On,
     {"Bitmap image is not valid"}},
    // Refused by its size alone: 2.7 GB of pixels is beyond the byte limit of a bitmap.
    {"BmpOf2700MB", "large.bmp", [] { return TruncatedBmp24(30'000, 30'000); }, "png", TLimit::On,
     {"Out of system resources"}},
    {"WidestBmpToBmp", "wide.bmp", [] { return test::PatternBmp24(1'000'000, 1); }, "bmp", TLimit::On, {}},
    {"WidestBmpToPng", "wide.bmp", [] { return test::PatternBmp24(1'000'000, 1); }, "png", TLimit::On, {}},
    // Beyond what the JPEG and GIF formats can hold: their encoders' messages.
    {"WidestBmpToJpg", "wide.bmp", [] { return test::PatternBmp24(1'000'000, 1); }, "jpg", TLimit::On, {"JPEG error #40"}},
    {"WidestBmpToGif", "wide.bmp", [] { return test::PatternBmp24(1'000'000, 1); }, "gif", TLimit::On,
     {"Invalid image size"}},
    {"TallestBmpToBmp", "tall.bmp", [] { return test::PatternBmp24(1, 1'000'000); }, "bmp", TLimit::On, {}},
    {"TooWideBmp", "wider.bmp", [] { return test::PatternBmp24(1'000'001, 1); }, "bmp", TLimit::On,
     {"Out of system resources"}},
    {"TooTallBmp", "taller.bmp", [] { return test::PatternBmp24(1, 1'000'001); }, "png", TLimit::On,
     {"Out of system resources"}},
    // Only the header: refused by its size before any pixel data is read or allocated.
    {"TooWideBmpHeaderOnly", "header.bmp",
     [] { return test::BmpHeaders(1'000'001, 1'000'000, 24, 0, 0); }, "bmp", TLimit::On, {"Out of system resources"}},
};

void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Name; }

class ResourceLimits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(ResourceLimits, ConvertsOrFailsWithItsMessageLeavingNothingBehind) {
    const TLimitCase& c = GetParam();
#ifdef VARNEL_SANITIZED
    // The sanitizers' shadow memory does not fit under an address-space limit.
    if (c.Limit == TLimit::Needed) GTEST_SKIP() << "needs an address-space limit, which sanitized builds cannot run under";
    const bool limited = false;
#else
    const bool limited = true;
#endif
    TempDir dir;
    const fs::path folder = dir.Path() / "pictures";
    fs::create_directory(folder);
    const fs::path source = folder / c.SourceName;
    WriteFileBytes(source, c.Make());
    const std::set<std::string> names = FolderNames(folder);

    const TCliResult result = RunCliProcess(folder, {"-f", c.Format, source.string()}, limited ? kAddressSpaceLimit : 0);
    std::string upper = c.Format;
    for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const fs::path output = fs::path(source).replace_extension(upper);
    if (c.Messages.empty()) {
        EXPECT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Out, "1 of 1 files successfully converted to " + upper + "\n");
        std::set<std::string> expected = names;
        expected.insert(output.filename().string());
        EXPECT_EQ(FolderNames(folder), expected);
        return;
    }
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Out, "0 of 1 files successfully converted to " + upper + "\n");
    const std::string prefix = "Error: Sorry, could not convert file \"" + source.string() + "\".\nError-message: \"";
    bool matched = false;
    for (const std::string& message : c.Messages) matched |= result.Err.ends_with(prefix + message + "\"\n");
    EXPECT_TRUE(matched) << result.Err;
    EXPECT_EQ(FolderNames(folder), names);
}

INSTANTIATE_TEST_SUITE_P(Edges, ResourceLimits, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

// Far more jobs than threads fit in the address space (each takes its stack and arena): the run
// goes on with the workers whose stacks leave room for the pictures, and every file converts.
TEST(ResourceLimitsThreads, FewerThreadsThanAskedWhenNoMoreCanBeMade) {
#ifdef VARNEL_SANITIZED
    GTEST_SKIP() << "needs an address-space limit, which sanitized builds cannot run under";
#endif
    TempDir dir;
    const fs::path folder = dir.Path() / "pictures";
    fs::create_directory(folder);
    constexpr int kFiles = 200;
    std::vector<std::string> arguments = {"-j", std::to_string(kFiles)};
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = folder / ("p" + std::to_string(i) + ".bmp");
        WriteFileBytes(file, test::PatternBmp24(4, 4));
        arguments.push_back(file.string());
    }
    const TCliResult result = RunCliProcess(folder, arguments, kAddressSpaceLimit);
    EXPECT_EQ(result.Status, 0) << result.Err.substr(0, 2000);
    EXPECT_EQ(result.Out, std::to_string(kFiles) + " of " + std::to_string(kFiles) + " files successfully converted to BMP\n");
}

// The widest BMP converts to BMP with its pixels intact: the output holds the source's bytes.
TEST(ResourceLimitsWidest, BmpOutputKeepsEveryPixel) {
    TempDir dir;
    const fs::path folder = dir.Path() / "pictures";
    fs::create_directory(folder);
    const std::vector<uint8_t> bytes = test::PatternBmp24(1'000'000, 1);
    WriteFileBytes(folder / "wide.bmp", bytes);
    ASSERT_EQ(RunCliProcess(folder, {(folder / "wide.bmp").string()}, 0).Status, 0);
    const std::vector<uint8_t> written = ReadFileBytes(folder / "wide.BMP");
    ASSERT_EQ(written.size(), bytes.size());
    EXPECT_TRUE(std::equal(written.begin() + 54, written.end(), bytes.begin() + 54));
}

}  // namespace
}  // namespace varnel
