// TResizeGeometry, a size request in the words scripts already use: "WxH" fits the picture in
// a box keeping its proportions, "W" and "xH" fix one side, "N%" scales, and a trailing ">"
// only ever makes a picture smaller. TargetSize says what it makes of a picture of a size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

struct TResizeGeometry {
    enum class TKind { Box, Width, Height, Percent };
    TKind Kind = TKind::Box;
    int32_t Width = 0;
    int32_t Height = 0;
    double Percent = 100;
    bool OnlyShrink = false;

    // The request read from its text; nothing when the text is no request.
    static std::optional<TResizeGeometry> Parse(const std::string& text);
    // The request in its canonical text: "256x256>", "640", "x480", "50%".
    std::string Text() const;

    // The size a picture of width × height becomes: the side that binds gets the asked length
    // and the other its share of it rounded to the nearest pixel (halves away from zero), never
    // less than one pixel; with OnlyShrink, a picture that would grow keeps its size.
    void TargetSize(int32_t width, int32_t height, int32_t& targetWidth, int32_t& targetHeight) const;
};

// The longest side a request may ask for, and the largest percentage.
inline constexpr int32_t kMaxResizeSide = 1'000'000;
inline constexpr double kMaxResizePercent = 10'000;

}  // namespace varnel
