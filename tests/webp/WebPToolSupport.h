// The WebP tests' references: libwebp's command-line tools run on files, and the PAM pictures
// dwebp writes read back as RGBA samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

struct TToolResult {
    int Status = -1;
    std::string Output;  // standard output and standard error together
};
TToolResult RunTool(const std::string& command);

struct TRGBAPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Samples;  // rows top-down, four bytes a pixel
    friend bool operator==(const TRGBAPicture&, const TRGBAPicture&) = default;
};
// dwebp's decode of a file, as RGBA (its PAM output), with dwebp's extra options (such as
// "-scale W H"); fails the test when dwebp does.
TRGBAPicture DwebpPicture(const std::string& path, const std::string& options = "");

}  // namespace varnel::test
