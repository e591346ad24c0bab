#include "cli/CommandLine.h"

#include <algorithm>

#include "app/run/ConvertRun.h"
#include "app/run/DestinationWords.h"
#include "platform/Exceptions.h"

namespace varnel {

namespace {

constexpr const char* kVersion = "varnel-cli 1.0";

// The destination table's format words joined: "bmp|jpg|jpeg|png|gif" with "|" and "|", or
// "bmp, jpg, jpeg, png or gif" with ", " and " or ".
std::string JoinedFormatWords(const std::string& separator, const std::string& lastSeparator) {
    const std::vector<std::string> words = DestinationWords();
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined += i + 1 < words.size() ? separator : lastSeparator;
        joined += words[i];
    }
    return joined;
}

std::string Usage() { return "Usage: varnel-cli [-f|--format " + JoinedFormatWords("|", "|") + "] FILE..."; }

// A message box's carriage returns shown as line breaks.
std::string Lines(std::string text) {
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

class TConsoleProgress : public IProgressWindow {
public:
    explicit TConsoleProgress(std::ostream& err) : err_(err) {}
    void Show() override {}
    void SetStatusText(const std::string& text) override {
        status_ = text;
        std::replace(status_.begin(), status_.end(), '\r', ' ');
    }
    void SetProgress(int percent) override { percent_ = std::clamp(percent, 0, 100); }
    void RepaintNow() override { err_ << "[" << percent_ << "%] " << status_ << '\n' << std::flush; }
    void Close() override {}

private:
    std::ostream& err_;
    std::string status_;
    int percent_ = 0;
};

// The summary (the one information box of a run) goes to standard output as its text alone;
// every other box goes to standard error as its title, a colon and its text.
class TConsoleBoxes : public IMessageBoxes {
public:
    TConsoleBoxes(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons) override {
        if (kind == TMsgDlgType::mtInformation)
            out_ << Lines(text) << '\n' << std::flush;
        else
            err_ << MessageBoxTitle(kind) << ": " << Lines(text) << '\n' << std::flush;
        return TModalResult::mrOk;
    }

private:
    std::ostream& out_;
    std::ostream& err_;
};

int UsageError(std::ostream& err, const std::string& problem) {
    err << "varnel-cli: " << problem << '\n' << Usage() << '\n';
    return kExitUsage;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    int formatIndex = 0;
    std::vector<TFileListEntry> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            out << Usage() << "\n\n"
                << "Converts each FILE (BMP, ICO, WMF, EMF, JPEG, GIF or PNG) to the chosen format (default bmp)\n"
                << "and saves it next to the source under the same name with the new extension.\n\n"
                << "  -f, --format FORMAT  destination format: " << JoinedFormatWords(", ", " or ") << " (any case)\n"
                << "      --help           show this help and exit\n"
                << "      --version        show the version and exit\n\n"
                << "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";
            return kExitConverted;
        } else if (!optionsEnded && argument == "--version") {
            out << kVersion << '\n';
            return kExitConverted;
        } else if (!optionsEnded && (argument == "-f" || argument == "--format" || argument.starts_with("--format="))) {
            std::string word;
            if (argument.starts_with("--format=")) {
                word = argument.substr(9);
            } else if (i + 1 < arguments.size()) {
                word = arguments[++i];
            } else {
                return UsageError(err, "option " + argument + " needs a format");
            }
            formatIndex = DestinationIndexOfWord(word);
            if (formatIndex < 0) return UsageError(err, "unknown format '" + word + "'");
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError(err, "unknown option '" + argument + "'");
        } else {
            files.push_back(TFileListEntry{argument, 0});
        }
    }
    if (files.empty()) return UsageError(err, "no files given");

    std::string extensionText;
    std::unique_ptr<TGraphic> destination;
    try {
        destination = CreateDestination(formatIndex, extensionText);
    } catch (const Exception& error) {
        err << ApplicationTitle << ": " << error.Message() << '\n';
        return kExitFailed;
    }
    TConsoleProgress progress(err);
    TConsoleBoxes boxes(out, err);
    ConvertFileList(progress, files, *destination, extensionText, boxes);
    return files.empty() ? kExitConverted : kExitFailed;
}

}  // namespace varnel
