/*
 * Checks option values given as text, rewrites them in one canonical spelling and turns stored
 * text back into numbers, colours and flags. Canonical yields the text to store, and when it
 * yields nothing, Problem words the complaint from the same descriptor. TFormatOptions keeps plain
 * text by option name and Set does not check it, so a caller has to run Canonical first. The typed
 * getters start from Text, which falls back to the declared default, and they report no error for
 * text they cannot parse.
 */
#include "image/FormatOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varnel {

namespace {

std::string NumberText(double value) {
    char text[32];
    const auto [end, problem] = std::to_chars(text, text + sizeof text, value);
    return problem == std::errc() ? std::string(text, end) : std::string();
}

struct TNamedColor {
    const char* Name;
    const char* Value;
};
// Names have to be in lower case, because the input is lowered before the comparison. Values have
// to be canonical already, because they are returned without a further check.
constexpr TNamedColor kColorNames[] = {
    {"white", "#ffffff"}, {"black", "#000000"},  {"gray", "#808080"},    {"grey", "#808080"},
    {"silver", "#c0c0c0"}, {"red", "#ff0000"},   {"green", "#008000"},   {"lime", "#00ff00"},
    {"blue", "#0000ff"},  {"navy", "#000080"},   {"yellow", "#ffff00"},  {"cyan", "#00ffff"},
    {"magenta", "#ff00ff"}, {"orange", "#ffa500"}, {"purple", "#800080"}, {"maroon", "#800000"},
};

std::optional<std::string> CanonicalColor(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const TNamedColor& named : kColorNames)
        if (lower == named.Name) return named.Value;
    // Seven characters means the hash and six digits, so the short form "#fff" is refused.
    // "#FFA500" arrives here as "#ffa500".
    if (lower.size() != 7 || lower[0] != '#') return std::nullopt;
    for (size_t i = 1; i < lower.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
    return lower;
}

}  // namespace

std::optional<std::string> TOptionDescriptor::Canonical(const std::string& text) const {
    switch (Kind) {
        case TOptionKind::Flag:
            if (text == "true" || text == "false") return text;
            return std::nullopt;
        case TOptionKind::Integer: {
            long long value = 0;
            const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The end check refuses trailing characters, so "12x" fails although from_chars reads
            // 12 from it. Overflow shows up in problem, and both limits are themselves allowed.
            if (text.empty() || problem != std::errc() || end != text.data() + text.size() || value < Minimum ||
                value > Maximum)
                return std::nullopt;
            // Printing the parsed value removes spelling differences: "007" is stored as "7".
            return std::to_string(value);
        }
        case TOptionKind::Number: {
            double value = 0;
            const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars accepts "inf" and "nan". A NaN would pass both range comparisons, as each
            // is false for it, so finiteness is tested separately.
            if (text.empty() || problem != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
                value < Minimum || value > Maximum)
                return std::nullopt;
            return NumberText(value);
        }
        case TOptionKind::Choice:
            for (const TOptionChoice& choice : Choices)
                if (choice.Word == text) return text;
            return std::nullopt;
        case TOptionKind::Color: return CanonicalColor(text);
        case TOptionKind::Text:
            if (text.empty()) return text;
            // An option without a check of its own takes the text as it stands; calling an empty
            // std::function would throw.
            return TextCanonical ? TextCanonical(text) : std::optional<std::string>(text);
    }
    return std::nullopt;
}

std::string TOptionDescriptor::Problem(const std::string& text) const {
    switch (Kind) {
        case TOptionKind::Flag: return "option --" + Name + " takes no value";
        case TOptionKind::Integer:
            return Subject + " must be a whole number from " + NumberText(Minimum) + " to " + NumberText(Maximum) +
                   ", not '" + text + "'";
        case TOptionKind::Number:
            return Subject + " must be a number from " + NumberText(Minimum) + " to " + NumberText(Maximum) +
                   ", not '" + text + "'";
        case TOptionKind::Choice: {
            std::string words;
            for (const TOptionChoice& choice : Choices) words += (words.empty() ? "" : ", ") + choice.Word;
            return "unknown " + Subject + " '" + text + "' (choose " + words + ")";
        }
        case TOptionKind::Color:
            return "unknown " + Subject + " '" + text + "' (give #rrggbb or a name such as white or black)";
        case TOptionKind::Text: return Subject + " must be " + TextForm + ", not '" + text + "'";
    }
    return {};
}

std::string TFormatOptions::Text(const TOptionDescriptor& option) const {
    const auto found = values_.find(option.Name);
    if (found != values_.end()) return found->second;
    return option.Default;
}

int TFormatOptions::Integer(const TOptionDescriptor& option) const {
    // An empty value, as an optional number left out has, reads as 0 here. A caller that must tell
    // it from a real 0 has to look at Text.
    return static_cast<int>(std::strtol(Text(option).c_str(), nullptr, 10));
}

double TFormatOptions::Number(const TOptionDescriptor& option) const {
    const std::string text = Text(option);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void TFormatOptions::Color(const TOptionDescriptor& option, uint8_t& red, uint8_t& green, uint8_t& blue) const {
    // Stored text may have bypassed Canonical, so it is normalised again, falling back to the
    // default and then to black. Whatever is chosen has a leading hash, which the next step skips.
    const std::string text = CanonicalColor(Text(option)).value_or(CanonicalColor(option.Default).value_or("#000000"));
    const unsigned long value = std::strtoul(text.c_str() + 1, nullptr, 16);
    // Each cast keeps the low eight bits: 0xffa500 gives red 0xff, green 0xa5 (from 0xffa5) and
    // blue 0x00.
    red = static_cast<uint8_t>(value >> 16);
    green = static_cast<uint8_t>(value >> 8);
    blue = static_cast<uint8_t>(value);
}

bool TFormatOptions::Flag(const TOptionDescriptor& option) const { return Text(option) == "true"; }

}  // namespace varnel
