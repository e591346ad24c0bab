// A format registered through its descriptor alone is known to the command line: its word for
// --format, its option in the usage, the help and the parser, its extension for reading.
#include <gtest/gtest.h>

#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"
#include "support/TinyFormat.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(RegisteredFormat, IsKnownToTheCommandLineFromItsDescriptorAlone) {
    InitializeFormatUnits();
    const test::TTinyFormatRegistration registration;
    std::ostringstream out, err;
    ASSERT_EQ(RunCommandLine({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("[-f|--format bmp|jpg|jpeg|png|gif|"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("|tst]"), std::string::npos);
    EXPECT_NE(out.str().find("[--tst-gain N]"), std::string::npos);
    EXPECT_NE(out.str().find("      --tst-gain N        multiplies every sample of a TST picture"), std::string::npos);
    EXPECT_NE(ProgramFormats().DialogFilter().find("Test pictures (*.tst)|*.tst"), std::string::npos);

    TempDir dir;
    WriteFileBytes(dir.File("a.bmp"), test::TinyBmp(60, 70, 80));
    ASSERT_EQ(RunCommandLine({"-f", "TST", "--tst-gain", "2", dir.File("a.bmp")}, out, err), 0) << err.str();
    const std::vector<uint8_t> written = ReadFileBytes(dir.File("a.TST"));
    EXPECT_EQ(written, (std::vector<uint8_t>{'T', 'S', 'T', 1, 1, 120, 140, 160}));
    // And read back by its extension, to another format.
    ASSERT_EQ(RunCommandLine({"-f", "png", dir.File("a.TST")}, out, err), 0) << err.str();

    std::ostringstream wrong;
    EXPECT_EQ(RunCommandLine({"--tst-gain", "9", dir.File("a.bmp")}, out, wrong), 2);
    EXPECT_NE(wrong.str().find("the TST gain must be a whole number from 1 to 4, not '9'"), std::string::npos);
}

}  // namespace
}  // namespace varnel
