/*
 * Turns a resize request written as text into a geometry and works out the output size for a given
 * source. Parse recognises four forms, "800x600", "800", "x600" and "50%", each with an optional
 * trailing ">", and gives nullopt for text that fits none. Text writes the same forms back.
 * TargetSize reduces the request to one scale for both sides, so proportions hold up to rounding
 * to whole pixels.
 */
#include "resize/ResizeGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnel {

namespace {

// A whole number from 1 to kMaxResizeSide filling text[begin, end).
std::optional<int32_t> Side(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) return std::nullopt;
    int32_t value = 0;
    const auto [stop, problem] = std::from_chars(text.data() + begin, text.data() + end, value);
    // Comparing stop with the end refuses trailing characters, as in "80y" or the "2x3" left from
    // "1x2x3"; a number too large for int32_t sets problem.
    if (problem != std::errc() || stop != text.data() + end || value < 1 || value > kMaxResizeSide) return std::nullopt;
    return value;
}

int32_t Share(int64_t side, double scale) {
    const double length = std::round(static_cast<double>(side) * scale);
    // A thin picture keeps at least one pixel: 2 rows at 10% give 0.2, which rounds to 0 and is
    // raised to 1.
    return static_cast<int32_t>(std::clamp(length, 1.0, static_cast<double>(kMaxResizeSide) * 100));
}

}  // namespace

std::optional<TResizeGeometry> TResizeGeometry::Parse(const std::string& text) {
    TResizeGeometry geometry;
    std::string body = text;
    // Taken off first, so that the mark works with every form; a lone ">" leaves an empty body,
    // refused below.
    if (!body.empty() && body.back() == '>') {
        geometry.OnlyShrink = true;
        body.pop_back();
    }
    if (body.empty()) return std::nullopt;
    if (body.back() == '%') {
        double percent = 0;
        const auto [stop, problem] = std::from_chars(body.data(), body.data() + body.size() - 1, percent);
        // from_chars also reads "inf" and "nan", and a NaN would pass both range comparisons,
        // hence isfinite.
        if (body.size() < 2 || problem != std::errc() || stop != body.data() + body.size() - 1 ||
            !std::isfinite(percent) || percent <= 0 || percent > kMaxResizePercent)
            return std::nullopt;
        geometry.Kind = TKind::Percent;
        geometry.Percent = percent;
        return geometry;
    }
    const size_t cross = body.find('x');
    if (cross == std::string::npos) {
        const std::optional<int32_t> width = Side(body, 0, body.size());
        if (!width) return std::nullopt;
        geometry.Kind = TKind::Width;
        geometry.Width = *width;
        return geometry;
    }
    const std::optional<int32_t> height = Side(body, cross + 1, body.size());
    if (!height) return std::nullopt;
    geometry.Height = *height;
    if (cross == 0) {
        geometry.Kind = TKind::Height;
        return geometry;
    }
    const std::optional<int32_t> width = Side(body, 0, cross);
    if (!width) return std::nullopt;
    geometry.Width = *width;
    geometry.Kind = TKind::Box;
    return geometry;
}

std::string TResizeGeometry::Text() const {
    std::string text;
    switch (Kind) {
        case TKind::Box:
            text = std::to_string(Width) + "x" + std::to_string(Height);
            break;
        case TKind::Width:
            text = std::to_string(Width);
            break;
        case TKind::Height:
            text = "x" + std::to_string(Height);
            break;
        case TKind::Percent: {
            char number[32];
            // Without a precision, to_chars writes the shortest digits that read back as the same
            // double.
            const auto [end, problem] = std::to_chars(number, number + sizeof number, Percent);
            text = std::string(number, problem == std::errc() ? end : number) + "%";
            break;
        }
    }
    return OnlyShrink ? text + ">" : text;
}

void TResizeGeometry::TargetSize(int32_t width, int32_t height, int32_t& targetWidth, int32_t& targetHeight) const {
    targetWidth = width;
    targetHeight = height;
    if (width <= 0 || height <= 0) return;
    // The side that binds is given its length exactly, not through a rounded scale.
    double scale = 1;
    bool widthBinds = true;
    switch (Kind) {
        case TKind::Percent:
            scale = Percent / 100;
            break;
        case TKind::Width:
            scale = static_cast<double>(Width) / width;
            break;
        case TKind::Height:
            scale = static_cast<double>(Height) / height;
            widthBinds = false;
            break;
        case TKind::Box: {
            const double byWidth = static_cast<double>(Width) / width;
            const double byHeight = static_cast<double>(Height) / height;
            // A 4000x3000 source in an 800x800 box has ratios 0.2 and about 0.267: width binds,
            // giving 800x600.
            widthBinds = byWidth <= byHeight;
            scale = std::min(byWidth, byHeight);
            break;
        }
    }
    // The targets already hold the source's size, so returning here leaves the picture unenlarged.
    if (OnlyShrink && scale >= 1) return;
    targetWidth = Share(width, scale);
    targetHeight = Share(height, scale);
    // A percentage fixes neither side, so both rounded lengths stand.
    if (Kind == TKind::Percent) return;
    if (widthBinds)
        targetWidth = Width;
    else
        targetHeight = Height;
}

}  // namespace varnel
