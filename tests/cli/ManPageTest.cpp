// varnel-cli(1) and `varnel-cli --help` describe the same options.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string_view>

#include "cli/CommandLine.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Option words such as "-f" and "--format" that start a word of the text ("varnel-cli" and
// the bare "--" are none); a word ends at the first character that is not a letter, digit or
// hyphen ("--format=FORMAT" gives "--format").
std::set<std::string> OptionWords(const std::string& text) {
    std::set<std::string> words;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && std::string_view(" \t\n[|,(/\"").find(text[i - 1]) == std::string_view::npos))
            continue;
        size_t end = i;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        const size_t dashes = text.compare(i, 2, "--") == 0 ? 2 : 1;
        if (end > i + dashes && text[i + dashes] != '-') words.insert(text.substr(i, end - i));
        i = end;
    }
    return words;
}

std::string HelpText() {
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine({"--help"}, out, err), 0);
    return out.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page's source with font changes removed and escaped hyphens made plain.
std::string PageText() {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(VARNEL_CLI_MAN_PAGE);
    std::string page(bytes.begin(), bytes.end());
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) ReplaceAll(page, font, "");
    ReplaceAll(page, "\\-", "-");
    return page;
}

// The option words of the tag lines (the line after each .TP) of the page's OPTIONS section.
std::set<std::string> PageOptionWords(const std::string& page) {
    const size_t start = page.find("\n.SH OPTIONS\n");
    const size_t end = page.find("\n.SH ", start + 1);
    std::istringstream section(page.substr(start, end - start));
    std::set<std::string> words;
    bool tag = false;
    for (std::string line; std::getline(section, line);) {
        if (tag) words.merge(OptionWords(line.starts_with('.') ? line.substr(line.find(' ') + 1) : line));
        tag = line == ".TP";
    }
    return words;
}

TEST(ManPage, NamesEveryOptionOfTheHelp) {
    const std::set<std::string> page = OptionWords(PageText());
    const std::set<std::string> options = OptionWords(HelpText());
    EXPECT_TRUE(options.contains("--format") && options.contains("--help")) << HelpText();
    for (const std::string& option : options)
        EXPECT_TRUE(page.contains(option)) << option << " is in --help but not in varnel-cli(1)";
}

TEST(ManPage, DescribesNoOptionTheHelpLacks) {
    const std::set<std::string> help = OptionWords(HelpText());
    const std::set<std::string> described = PageOptionWords(PageText());
    EXPECT_TRUE(described.contains("--format")) << "no options found in the page's OPTIONS section";
    for (const std::string& option : described)
        EXPECT_TRUE(help.contains(option)) << option << " is described in varnel-cli(1) but not in --help";
}

}  // namespace
}  // namespace varnel
