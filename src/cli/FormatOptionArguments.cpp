/*
 * Turns command-line words into option values for the destination formats, and writes the usage
 * and help of the same options. Reading, usage and help walk one list, ProgramOptions, so they
 * agree on names and value words. Read gathers canonical values in options_; Finish then lays them
 * over the caller's options and lets the formats check the result. Finish has to follow the last
 * Read, because the checks look at the options together.
 */
#include "cli/FormatOptionArguments.h"

#include <algorithm>

#include "app/run/ConvertRun.h"

namespace varnel {

namespace {

constexpr size_t kHelpColumn = 26;
constexpr size_t kLineWidth = 80;
constexpr size_t kUsageIndent = 18;

std::string Synopsis(const TOptionDescriptor& option) {
    return "--" + option.Name + (option.Kind == TOptionKind::Flag ? "" : " " + option.ValueName);
}

// The help text of an option: a choice names its words, the default marked.
std::string HelpText(const TOptionDescriptor& option) {
    if (option.Kind != TOptionKind::Choice) return option.Help;
    std::string text = option.Help + ": ";
    for (size_t i = 0; i < option.Choices.size(); ++i) {
        // The last word is joined with " or ": for a, b and c with b as the default, the text ends
        // "a, b (the default) or c".
        if (i > 0) text += i + 1 < option.Choices.size() ? ", " : " or ";
        text += option.Choices[i].Word;
        if (option.Choices[i].Word == option.Default) text += " (the default)";
    }
    return text;
}

// The words of text in lines of at most width columns.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The joining space counts toward width. A word longer than width is not split: it gets a
        // line to itself and runs over, and the test for an empty line keeps a blank one from
        // appearing before it.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

}  // namespace

TFormatOptionArguments::TMatch TFormatOptionArguments::Read(const std::vector<std::string>& arguments, size_t& i,
                                                            std::string& problem) {
    const std::string& argument = arguments[i];
    for (const TOptionDescriptor* option : ProgramOptions()) {
        const std::string name = "--" + option->Name;
        // A flag takes no value: "--flag=x" is no option of ours.
        const bool flag = option->Kind == TOptionKind::Flag;
        // The "=" belongs to the prefix test, so a longer option name that merely begins with this
        // one does not match.
        if (argument != name && (flag || !argument.starts_with(name + "="))) continue;
        std::string value;
        if (flag) {
            value = "true";
        } else if (argument.size() > name.size()) {
            value = argument.substr(name.size() + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken even if it starts with dashes. i then stays on it, also
            // when the value proves wrong.
            value = arguments[++i];
        } else {
            problem = "option " + name + (option->Kind == TOptionKind::Choice  ? " needs a name"
                                          : option->Kind == TOptionKind::Color ? " needs a color"
                                          : option->Kind == TOptionKind::Text  ? " needs a value"
                                                                               : " needs a number");
            return TMatch::Wrong;
        }
        const std::optional<std::string> canonical = option->Canonical(value);
        if (!canonical) {
            problem = option->Problem(value);
            return TMatch::Wrong;
        }
        options_.Set(option->Name, *canonical);
        return TMatch::Taken;
    }
    return TMatch::NotMine;
}

bool TFormatOptionArguments::Finish(TFormatOptions& options, std::string& problem) const {
    // Given on the command line over what the options held (a preset's values).
    for (const auto& [name, value] : options_.Values()) options.Set(name, value);
    // This runs after all given values are set, so a format sees the final combination. The first
    // complaint ends the loop, with options already changed.
    for (const TFormatDescriptor* format : DestinationFormats()) {
        if (!format->Reconcile) continue;
        problem = format->Reconcile(options);
        if (!problem.empty()) return false;
    }
    return true;
}

std::string FormatOptionsUsage() {
    std::vector<std::string> lines(1);
    for (const TOptionDescriptor* option : ProgramOptions()) {
        const std::string item = "[" + Synopsis(*option) + "]";
        // An item moves to the next line whole; Wrapped would break it at the space before its
        // value name.
        if (!lines.back().empty() && lines.back().size() + 1 + item.size() > kLineWidth - kUsageIndent)
            lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + item;
    }
    std::string usage;
    for (const std::string& line : lines) usage += (usage.empty() ? "" : "\n" + std::string(kUsageIndent, ' ')) + line;
    return usage;
}

std::string FormatOptionsHelp() {
    std::string help;
    for (const TOptionDescriptor* option : ProgramOptions()) {
        std::string line = "      " + Synopsis(*option);
        const std::vector<std::string> text = Wrapped(HelpText(*option), kLineWidth - kHelpColumn);
        for (size_t i = 0; i < text.size(); ++i) {
            // At least two spaces must separate the synopsis from its help. With the indent of 6,
            // a synopsis of 18 characters makes 24 and shares the line; one of 19 stands alone and
            // the help starts below it.
            if (i > 0 || line.size() + 2 > kHelpColumn) {
                help += line + "\n";
                line.clear();
            }
            line.resize(kHelpColumn, ' ');
            line += text[i];
        }
        help += line + "\n";
    }
    return help;
}

}  // namespace varnel
