// varnel-cli(1) and `varnel-cli --help` describe the same options.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "cli/CommandLine.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

// Option words such as "-f" and "--format" that start a word of the text ("varnel-cli" and
// the bare "--" are none).
std::set<std::string> OptionWords(const std::string& text) {
    static const std::regex option(R"((?:^|[\s\[|,(/])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    std::set<std::string> words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        words.insert((*it)[1].str());
    return words;
}

std::string HelpText() {
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine({"--help"}, out, err), 0);
    return out.str();
}

// The page's source with font changes removed and escaped hyphens made plain.
std::string PageText() {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(VARNEL_CLI_MAN_PAGE);
    const std::string source(bytes.begin(), bytes.end());
    return std::regex_replace(std::regex_replace(source, std::regex(R"(\\f(?:[BIRP]|\(..|\[[^\]]*\]))"), ""),
                              std::regex(R"(\\-)"), "-");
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
    const std::string page = PageText();
    const std::set<std::string> options = OptionWords(HelpText());
    EXPECT_TRUE(options.contains("--format") && options.contains("--help")) << HelpText();
    for (const std::string& option : options) {
        const std::regex word("(^|[^A-Za-z0-9-])" + option + "($|[^A-Za-z0-9-])");
        EXPECT_TRUE(std::regex_search(page, word)) << option << " is in --help but not in varnel-cli(1)";
    }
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
