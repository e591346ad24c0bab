/*
 * Runs shell commands through a pipe and turns dwebp's PAM output into RGBA samples, passing the
 * picture through a temporary file so that the captured text holds only the tool's messages.
 */
#include "WebPToolSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/TestSupport.h"

namespace varnel::test {

TToolResult RunTool(const std::string& command) {
    TToolResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.Output += buffer;
    // This is the raw wait status, not the exit code: on Linux an exit code of 1 reads as 256, so
    // compare it only with 0.
    result.Status = pclose(pipe);
    return result;
}

TRGBAPicture DwebpPicture(const std::string& path, const std::string& options) {
    TempDir dir;
    const std::string pam = dir.File("out.pam");
    const TToolResult run = RunTool("dwebp -quiet -pam " + options + " '" + path + "' -o '" + pam + "'");
    EXPECT_EQ(run.Status, 0) << run.Output;
    if (run.Status != 0) return {};
    const std::vector<uint8_t> bytes = ReadFileBytes(pam);
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << "no PAM header from dwebp";
        return {};
    }
    std::istringstream header(text.substr(0, end));
    TRGBAPicture picture;
    int depth = 0;
    // Words that match no key, such as P7, MAXVAL and its value, are read and passed over.
    for (std::string key; header >> key;) {
        if (key == "WIDTH") header >> picture.Width;
        if (key == "HEIGHT") header >> picture.Height;
        if (key == "DEPTH") header >> depth;
    }
    EXPECT_EQ(depth, 4);
    // The 7 skips "ENDHDR\n" itself; a 2x1 picture then leaves 8 bytes.
    picture.Samples.assign(bytes.begin() + static_cast<ptrdiff_t>(end + 7), bytes.end());
    EXPECT_EQ(picture.Samples.size(), static_cast<size_t>(picture.Width) * picture.Height * 4);
    return picture;
}

}  // namespace varnel::test
