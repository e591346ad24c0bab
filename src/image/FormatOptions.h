// The options of a destination format, declared once (name, kind, range or choices, default,
// caption, settings key, help), and the values a run gives them. The command line, its help,
// the manual page, the Options dialog's pages and the saved settings are made from the
// declarations, so that an option exists in one place: its format's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// Color: "#rrggbb", or a name such as "white"; kept as "#rrggbb". Text: a value in a form of
// its own (a size such as "2048x2048>"), checked by the option's TextCanonical.
enum class TOptionKind { Flag, Integer, Number, Choice, Color, Text };

struct TOptionChoice {
    std::string Word;     // on the command line and in the settings: "floyd-steinberg"
    std::string Caption;  // in the Options dialog: "Floyd-Steinberg"
};

struct TOptionDescriptor {
    // The command-line name without its dashes: "jpeg-quality" is given as --jpeg-quality.
    std::string Name;
    TOptionKind Kind = TOptionKind::Flag;
    double Minimum = 0;
    double Maximum = 0;
    std::vector<TOptionChoice> Choices;
    // The default in the text form of a value: "6", "web", "1.0", "false".
    std::string Default;
    // The label in the Options dialog, with its access key: "Compression &level:".
    std::string Caption;
    // Where the desktop program keeps the value: "JPEGQuality".
    std::string SettingsKey;
    // The line of --help and of the manual page, without the option's name.
    std::string Help;
    // A number that may be left out (its default is empty): without one the feature it sets
    // is off, as the PNG palette's colour count. The Options dialog gives it a check box.
    bool Optional = false;
    // The control's tooltip in the Options dialog.
    std::string ToolTip;
    // The option means something only while another option of the format has one of these
    // values (the colour count of the palettes that have one), or with no values listed, any
    // but its default (the resize filter while a size is asked for); no option: always.
    std::string EnabledWithOption;
    std::vector<std::string> EnabledWithValues;
    // What a value is called in the usage: "N", "NAME", "D".
    std::string ValueName = "N";
    // What the option sets, for the command line's complaints: "the JPEG quality"
    // (a number), "GIF palette" (a choice: "unknown GIF palette 'x' (choose ...)").
    std::string Subject;
    // A text option's check: the canonical form of a value it allows, nothing for one it does
    // not. An empty text is always allowed (the option left off), whatever the check says.
    std::function<std::optional<std::string>(const std::string&)> TextCanonical;
    // What a text option's value looks like, for the command line's complaints: "WxH, W, xH
    // or N%, with > to only shrink".
    std::string TextForm;

    // The value in its canonical text form when text is allowed (a whole number in range, a
    // number in range, one of the choices' words, "true"/"false" for a flag, a colour as
    // "#rrggbb", a text as its check makes it); nothing otherwise.
    std::optional<std::string> Canonical(const std::string& text) const;
    // Why text is not allowed, in the command line's words: "the JPEG quality must
    // be a whole number from 1 to 100, not 'x'", "unknown GIF palette 'x' (choose web, ...)".
    std::string Problem(const std::string& text) const;
};

// A page of options that belong to no format but to a step of every conversion (turning
// photos upright, resizing): the desktop program shows it beside the destination's page.
struct TOptionPage {
    // The page's title in the Options dialog: "Size".
    std::string Title;
    std::vector<TOptionDescriptor> Options;
    // A line the page shows under its options, when the options need one; empty: none.
    std::string Note;
};

// The values of one run's options, by option name, in canonical text form. An option left
// unset has its declared default.
class TFormatOptions {
public:
    void Set(const std::string& name, std::string value) { values_[name] = std::move(value); }
    void Unset(const std::string& name) { values_.erase(name); }
    bool IsSet(const std::string& name) const { return values_.contains(name); }
    const std::map<std::string, std::string>& Values() const { return values_; }

    // The value of a declared option: the set one, else its default.
    std::string Text(const TOptionDescriptor& option) const;
    int Integer(const TOptionDescriptor& option) const;
    // A colour option's value as red, green and blue.
    void Color(const TOptionDescriptor& option, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    double Number(const TOptionDescriptor& option) const;
    bool Flag(const TOptionDescriptor& option) const;

    friend bool operator==(const TFormatOptions&, const TFormatOptions&) = default;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace varnel
