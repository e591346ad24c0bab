#include "image/FormatOptions.h"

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

}  // namespace

std::optional<std::string> TOptionDescriptor::Canonical(const std::string& text) const {
    switch (Kind) {
        case TOptionKind::Flag:
            if (text == "true" || text == "false") return text;
            return std::nullopt;
        case TOptionKind::Integer: {
            long long value = 0;
            const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || problem != std::errc() || end != text.data() + text.size() || value < Minimum ||
                value > Maximum)
                return std::nullopt;
            return std::to_string(value);
        }
        case TOptionKind::Number: {
            double value = 0;
            const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || problem != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
                value < Minimum || value > Maximum)
                return std::nullopt;
            return NumberText(value);
        }
        case TOptionKind::Choice:
            for (const TOptionChoice& choice : Choices)
                if (choice.Word == text) return text;
            return std::nullopt;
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
    }
    return {};
}

std::string TFormatOptions::Text(const TOptionDescriptor& option) const {
    const auto found = values_.find(option.Name);
    if (found != values_.end()) return found->second;
    return option.Default;
}

int TFormatOptions::Integer(const TOptionDescriptor& option) const {
    return static_cast<int>(std::strtol(Text(option).c_str(), nullptr, 10));
}

double TFormatOptions::Number(const TOptionDescriptor& option) const {
    const std::string text = Text(option);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool TFormatOptions::Flag(const TOptionDescriptor& option) const { return Text(option) == "true"; }

}  // namespace varnel
