/*
 * Turns command-line arguments into one batch conversion and its result into an exit status. A
 * first pass applies presets. A second reads the options over them and gathers paths, and the file
 * lists are read only after that, so option order matters little. Folders are then expanded into a
 * flat list of files with a parallel list of output folders, and both are handed to the conversion
 * through callbacks and two small console classes that stand in for the progress window and
 * message boxes. A usage error returns before the conversion starts; after it, a stop signal
 * outranks failed files in the status.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "app/run/ConvertRun.h"
#include "app/run/DestinationWords.h"
#include "app/run/FolderScan.h"
#include "app/run/FormatUnits.h"
#include "app/run/JobCount.h"
#include "app/run/Presets.h"
#include "cli/JsonReport.h"
#include "cli/FormatOptionArguments.h"
#include "platform/Exceptions.h"

namespace varnel {

namespace {

constexpr const char* kVersion = "varnel-cli 1.0";

// The destination table's format words joined: "bmp|jpg|jpeg|png|gif" with "|" and "|", or
// "bmp, jpg, jpeg, png or gif" with ", " and " or ".
std::string JoinedFormatWords(const std::string& separator, const std::string& lastSeparator) {
    // The words come from the destination table on each call, so the usage line, the help and what
    // -f accepts are not kept in step by hand. With three words, index 1 gets the separator and
    // index 2, the last, gets lastSeparator; a single word gets neither.
    const std::vector<std::string> words = DestinationWords();
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined += i + 1 < words.size() ? separator : lastSeparator;
        joined += words[i];
    }
    return joined;
}

std::string Usage() {
    return "Usage: varnel-cli [-f|--format " + JoinedFormatWords("|", "|") +
           "] [-j|--jobs N] [--files-from FILE [-0]]\n"
           "                  [-r|--recursive] [-o|--output-dir DIR] [-y|--overwrite] [--report json]\n"
           "                  [--max-pixels N] [--memory-limit SIZE] [--preset NAME]\n"
           "                  " +
           FormatOptionsUsage() + " FILE...";
}

// A message box's text as printed lines: a carriage return, alone or before a line feed,
// breaks the line once.
std::string Lines(const std::string& text) {
    // "a\rb" and "a\r\nb" both give "a\nb", while "a\r\rb" keeps its blank line. A line feed on
    // its own passes through unchanged. The result is never longer than the text, so the reserve
    // is enough.
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return lines;
}

// Progress as lines on the error stream, which leaves standard output to the summary or report.
// The setters only store their values; RepaintNow prints them. The stream and the signal are
// borrowed and must outlive the object.
class TConsoleProgress : public IProgressWindow {
public:
    TConsoleProgress(std::ostream& err, const std::atomic<int>* stopSignal) : err_(err), stopSignal_(stopSignal) {}
    void Show() override {}
    void SetStatusText(const std::string& text) override {
        // Carriage returns become spaces, since printed as they are they would send the terminal's
        // cursor back over the line.
        status_ = text;
        std::replace(status_.begin(), status_.end(), '\r', ' ');
    }
    void SetProgress(int percent) override { percent_ = std::clamp(percent, 0, 100); }
    // After a stop, the files that give up pass without a line; the stop is said once.
    void RepaintNow() override {
        if (!StopRequested()) {
            err_ << "[" << percent_ << "%] " << status_ << '\n' << std::flush;
        } else if (!stoppingSaid_) {
            // Set before the line is written, so later repaints of the same stopped run print
            // nothing at all.
            stoppingSaid_ = true;
            err_ << "Stopping..." << '\n' << std::flush;
        }
    }
    void Close() override {
        // Covers a stop that came after the last repaint and so has not been announced yet. The
        // flag is then cleared, so the object could serve another run.
        if (StopRequested() && !stoppingSaid_) err_ << "Stopping..." << '\n' << std::flush;
        stoppingSaid_ = false;
    }
    // Without a signal pointer no stop is ever reported. The signal is loaded anew at each call,
    // so two calls in a row may differ when it arrives between them.
    bool StopRequested() const override { return stopSignal_ != nullptr && stopSignal_->load() != 0; }

private:
    std::ostream& err_;
    const std::atomic<int>* stopSignal_;
    std::string status_;
    int percent_ = 0;
    // Whether "Stopping..." has been printed since the last Close.
    bool stoppingSaid_ = false;
};

// The summary (the one information box of a run) goes to standard output as its text alone,
// unless a report replaces it; every other box goes to standard error as its title, a colon
// and its text.
class TConsoleBoxes : public IMessageBoxes {
public:
    TConsoleBoxes(std::ostream& out, std::ostream& err, bool summaryShown)
        : out_(out), err_(err), summaryShown_(summaryShown) {}
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons) override {
        if (kind == TMsgDlgType::mtInformation) {
            // With summaryShown_ false the summary is dropped rather than sent to the error
            // stream, so standard output holds JSON lines alone.
            if (summaryShown_) out_ << Lines(text) << '\n' << std::flush;
        } else {
            err_ << MessageBoxTitle(kind) << ": " << Lines(text) << '\n' << std::flush;
        }
        // Nobody is there to answer, so each box counts as confirmed at once, whatever buttons it
        // offers.
        return TModalResult::mrOk;
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool summaryShown_;
};

// Adds the paths a stream lists, one per line (a carriage return before the line feed is
// dropped) or, with NUL as separator, one per NUL-terminated record; empty records name no
// file and are skipped.
void ReadPathList(std::istream& in, char separator, std::vector<std::string>& paths) {
    std::string path;
    // A last record without a separator is still read. The string moved from below can be reused,
    // because getline clears it before filling it.
    while (std::getline(in, path, separator)) {
        // Only line lists lose a carriage return; in a NUL list it may be part of a file name and
        // stays.
        if (separator == '\n' && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) paths.push_back(std::move(path));
    }
}

// A whole positive number, or 0.
int PositiveNumber(const std::string& text) {
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes neither leading spaces nor a plus sign and reports overflow as a problem.
    // The end check refuses trailing text: "4x" parses as 4 but stops one character early and
    // gives 0, as do "0", "-3" and an empty text.
    if (problem != std::errc() || end != text.data() + text.size() || value < 1) return 0;
    return value;
}

// A size in bytes, with an optional unit K, M, G or T (powers of 1024, "B" or "iB" after it
// allowed, any case) and an optional fraction ("1.5G"); 0 when the text is none.
int64_t ByteSize(const std::string& text) {
    // Splits the text at the first character that is neither digit nor point. For "1.5G" the
    // number is "1.5" and the unit "G", at power 2, so the loop multiplies three times: 1.5 *
    // 1073741824 = 1610612736 bytes.
    size_t end = 0;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    const std::string number = text.substr(0, end);
    // These checks keep out texts that std::stod would throw on or read only in part, such as ""
    // or "1.2.3".
    if (number.empty() || number.front() == '.' || std::count(number.begin(), number.end(), '.') > 1) return 0;
    std::string unit = text.substr(end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "KIB" and "KB" both shrink to "K". The size test in the second branch keeps longer words
    // that end in B from losing a letter and passing as a unit.
    if (unit.ends_with("IB")) unit.resize(unit.size() - 2);
    else if (unit.size() == 2 && unit.back() == 'B') unit.pop_back();
    const std::string units = "KMGT";
    double factor = 1;
    if (!unit.empty()) {
        const size_t power = units.find(unit);
        // The length is checked as well because find also matches runs of letters: "KM" would be
        // found at 0 and pass as K.
        if (unit.size() != 1 || power == std::string::npos) return 0;
        for (size_t i = 0; i <= power; ++i) factor *= 1024;
    } else if (number.find('.') != std::string::npos) {
        // A fraction needs a unit: "1.5" alone would be a part of a byte.
        return 0;
    }
    const double bytes = std::stod(number) * factor;
    // The upper bound lies below the largest int64_t, about 9.22e18, so the cast below cannot
    // overflow. The lower bound refuses results under one byte, such as 0.0001K.
    if (!(bytes >= 1) || bytes > 9.0e18) return 0;
    return static_cast<int64_t>(bytes);
}

// Returns the exit status so that callers can report and leave in one statement.
int UsageError(std::ostream& err, const std::string& problem) {
    err << "varnel-cli: " << problem << '\n' << Usage() << '\n';
    return kExitUsage;
}

}  // namespace

// Values gather in locals first and reach the run's options only after both passes, apart from the
// preset's options, which are applied at once. The callbacks set near the end refer to these
// locals, so they are valid only until this function returns.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const TCommandLineContext& context) {
    // Index into the destination table; 0, its first entry, is the default.
    int formatIndex = 0;
    int jobs = 0;
    std::vector<std::string> named;
    std::vector<std::string> listFiles;
    bool recursive = false;
    std::string outputFolder;
    char listSeparator = '\n';
    bool jsonReport = false;
    bool overwrite = false;
    int64_t memoryLimit = 0;
    bool optionsEnded = false;
    // Unset: the decode context's own limit.
    long long maxPixels = 0;
    TFormatOptionArguments outputArguments;
    std::string outputProblem;
    TRunOptions options;
    TOverwritePolicy presetOverwrite = TOverwritePolicy::Keep;
    // The value of an option given as "--name=value", "-xvalue" or "--name value"/"-x value";
    // false when it is missing.
    const auto optionValue = [&](size_t& i, const std::string& longName, const std::string& shortName,
                                 std::string& value) {
        // "--jobs=4" and "-j4" carry the value themselves and leave i alone; "--jobs 4" moves i
        // onto the value, so the caller's loop goes on after it. An empty value, as in "--jobs=",
        // still returns true, so callers must check what they get. An empty shortName switches the
        // short form off.
        const std::string& argument = arguments[i];
        if (argument.starts_with(longName + "=")) {
            value = argument.substr(longName.size() + 1);
            return true;
        }
        if (!shortName.empty() && argument.starts_with(shortName) && argument.size() > shortName.size()) {
            value = argument.substr(shortName.size());
            return true;
        }
        if (i + 1 >= arguments.size()) return false;
        value = arguments[++i];
        return true;
    };
    const auto isOption = [](const std::string& argument, const std::string& longName, const std::string& shortName) {
        // A short name matches as a prefix, since its value may be attached. Flags without a value
        // are therefore compared whole in the loop below and not through this helper.
        return argument == longName || argument.starts_with(longName + "=") ||
               (!shortName.empty() && argument.starts_with(shortName));
    };
    // A preset first, wherever it stands, so that the options given go over it.
    for (size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        std::string name;
        if (!isOption(arguments[i], "--preset", "")) continue;
        if (!optionValue(i, "--preset", "", name)) return UsageError(err, "option --preset needs a name");
        std::vector<TPreset> presets = BuiltInPresets();
        for (TPreset& own : ReadUserPresets(context.SettingsPath.empty() ? ProgramSettingsPath() : context.SettingsPath))
            presets.push_back(std::move(own));
        // The pointer leads into presets, which lasts for this turn of the loop only, so anything
        // needed later is copied out of it here. With several presets each goes over the one
        // before.
        const TPreset* preset = FindPreset(presets, name);
        if (preset == nullptr) return UsageError(err, "unknown preset '" + name + "'");
        ApplyPresetOptions(*preset, options.Options);
        if (const auto word = preset->Values.find(kPresetFormat); word != preset->Values.end()) {
            formatIndex = DestinationIndexOfWord(word->second);
            if (formatIndex < 0) return UsageError(err, "the preset's format '" + word->second + "' is unknown");
        }
        if (const auto folder = preset->Values.find(kPresetOutputFolder); folder != preset->Values.end())
            outputFolder = folder->second;
        if (const auto existing = preset->Values.find(kPresetExisting); existing != preset->Values.end()) {
            // The command line cannot ask: an output that exists fails the file unless replaced.
            if (existing->second == "replace") overwrite = true;
            // Kept apart from overwrite so that -y, read in the second pass, can still win over a
            // preset's "skip".
            if (existing->second == "skip") presetOverwrite = TOverwritePolicy::Skip;
        }
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && isOption(argument, "--preset", "")) {
            std::string ignored;
            // The preset was applied in the first pass; this only steps over its name, which would
            // otherwise be taken for a file.
            optionValue(i, "--preset", "", ignored);
        } else if (!optionsEnded && argument == "--") {
            // From here on every option test fails, so even "-x.png" reaches the last branch and
            // is taken as a file.
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            // Asked-for help goes to standard output with status 0, unlike the usage text of an
            // error. Arguments after --help are not examined in this pass.
            out << Usage() << "\n\n"
                << "Converts each FILE (" << ProgramFormats().SourceNames() << ")\n"
                << "to the chosen format (default bmp) and saves it next to the source under the same\n"
                << "name with the new extension.\n\n"
                << "  -f, --format FORMAT     destination format: " << JoinedFormatWords(", ", " or ") << " (any case)\n"
                << "  -j, --jobs N            convert up to N files at once (default: one per core);\n"
                << "                          what is shown stays in the order of the files\n"
                << "      --files-from FILE   also convert the files FILE lists, one per line\n"
                << "                          (\"-\" reads standard input)\n"
                << "  -0, --null              the list of --files-from is separated by NUL characters\n"
                << "  -r, --recursive         convert the pictures in each FILE that is a folder and in\n"
                << "                          its subfolders, hidden ones left out\n"
                << "  -o, --output-dir DIR    save the outputs in DIR (made when missing) instead of\n"
                << "                          next to the sources; with -r the subfolders are mirrored\n"
                << "  -y, --overwrite         replace outputs that already exist (without it such a\n"
                << "                          file fails and the existing output is kept)\n"
                << "      --report json       print one JSON object per file instead of the summary\n"
                << "      --preset NAME       start from a preset of the desktop program (its own or\n"
                << "                          one saved there); the options given go over it\n"
                << "      --max-pixels N      refuse pictures of more than N pixels (default: up to\n"
                << "                          2 GiB of pixel memory each)\n"
                << "      --memory-limit SIZE the most memory the pictures in hand may take together\n"
                << "                          (K, M, G or T; default: what the system has available);\n"
                << "                          larger pictures wait their turn, one larger than SIZE fails\n"
                << FormatOptionsHelp()
                << "      --help              show this help and exit\n"
                << "      --version           show the version and exit\n\n"
                << "Ctrl-C, SIGTERM, SIGHUP, SIGQUIT or a closed output pipe stops the run: files\n"
                << "being converted give up, no other starts, the summary follows; a second Ctrl-C\n"
                << "ends at once. None leaves partial output or a temporary file.\n\n"
                << "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error,\n"
                << "128 + the signal's number after a stop (130 after Ctrl-C, 143 after SIGTERM).\n";
            return kExitConverted;
        } else if (!optionsEnded && argument == "--version") {
            out << kVersion << '\n';
            return kExitConverted;
        } else if (!optionsEnded && (argument == "-f" || argument == "--format" || argument.starts_with("--format="))) {
            std::string word;
            if (argument.starts_with("--format=")) {
                // 9 is the length of "--format=".
                word = argument.substr(9);
            } else if (i + 1 < arguments.size()) {
                word = arguments[++i];
            } else {
                return UsageError(err, "option " + argument + " needs a format");
            }
            formatIndex = DestinationIndexOfWord(word);
            if (formatIndex < 0) return UsageError(err, "unknown format '" + word + "'");
        } else if (!optionsEnded && isOption(argument, "--jobs", "-j")) {
            std::string count;
            if (!optionValue(i, "--jobs", argument.starts_with("--") ? "" : "-j", count))
                return UsageError(err, "option " + argument + " needs a number");
            jobs = PositiveNumber(count);
            if (jobs < 1) return UsageError(err, "the number of jobs must be a whole number of at least 1, not '" + count + "'");
        } else if (!optionsEnded && isOption(argument, "--files-from", "")) {
            std::string listFile;
            if (!optionValue(i, "--files-from", "", listFile)) return UsageError(err, "option " + argument + " needs a file");
            // Only remembered here: the lists are read after the loop, so -0 works before or after
            // --files-from. One separator serves all lists.
            listFiles.push_back(listFile);
        } else if (!optionsEnded && (argument == "-0" || argument == "--null")) {
            listSeparator = '\0';
        } else if (!optionsEnded && (argument == "-r" || argument == "--recursive")) {
            recursive = true;
        } else if (!optionsEnded && isOption(argument, "--output-dir", argument.starts_with("--") ? "" : "-o")) {
            if (!optionValue(i, "--output-dir", argument.starts_with("--") ? "" : "-o", outputFolder) ||
                outputFolder.empty())
                return UsageError(err, "option " + argument + " needs a folder");
        } else if (!optionsEnded && (argument == "-y" || argument == "--overwrite")) {
            overwrite = true;
        } else if (!optionsEnded && isOption(argument, "--max-pixels", "")) {
            std::string count;
            if (!optionValue(i, "--max-pixels", "", count)) return UsageError(err, "option " + argument + " needs a number");
            long long pixels = 0;
            // Parsed here and not through PositiveNumber because the count may exceed an int. The
            // same rules hold: the whole text must be a number, and overflow is refused.
            const auto [end, problem] = std::from_chars(count.data(), count.data() + count.size(), pixels);
            if (problem != std::errc() || end != count.data() + count.size() || pixels < 1)
                return UsageError(err, "the largest number of pixels must be a whole number of at least 1, not '" +
                                           count + "'");
            maxPixels = pixels;
        } else if (!optionsEnded && isOption(argument, "--memory-limit", "")) {
            std::string size;
            if (!optionValue(i, "--memory-limit", "", size)) return UsageError(err, "option " + argument + " needs a size");
            memoryLimit = ByteSize(size);
            if (memoryLimit < 1) return UsageError(err, "the memory limit must be a size such as 512M or 12G, not '" + size + "'");
        } else if (!optionsEnded && isOption(argument, "--report", "")) {
            std::string kind;
            if (!optionValue(i, "--report", "", kind)) return UsageError(err, "option " + argument + " needs a kind");
            if (kind != "json") return UsageError(err, "unknown report '" + kind + "'");
            jsonReport = true;
        } else if (const auto match = optionsEnded ? TFormatOptionArguments::TMatch::NotMine
                                                    : outputArguments.Read(arguments, i, outputProblem);
                   match != TFormatOptionArguments::TMatch::NotMine) {
            // The format options are tried after the program's own and before the unknown-option
            // test. A match other than Wrong needs nothing more here; the collected values are put
            // to use by Finish after the loop.
            if (match == TFormatOptionArguments::TMatch::Wrong) return UsageError(err, outputProblem);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError(err, "unknown option '" + argument + "'");
        } else {
            // A lone "-" is too short to count as an option and lands here as a path, as does
            // everything after "--".
            named.push_back(argument);
        }
    }
    // Must come after the presets have been applied to options.Options, so that options given
    // explicitly prevail.
    if (!outputArguments.Finish(options.Options, outputProblem)) return UsageError(err, outputProblem);
    if (maxPixels > 0) options.Limits.MaxPixels = maxPixels;
    // The paths before this one were named on the command line; the rest come from lists.
    const size_t namedOnTheCommandLine = named.size();
    for (const std::string& listFile : listFiles) {
        if (listFile == "-") {
            if (context.In == nullptr) return UsageError(err, "no standard input to read the file list from");
            ReadPathList(*context.In, listSeparator, named);
            continue;
        }
        // Opened in binary so that the bytes arrive as stored and ReadPathList alone decides about
        // carriage returns.
        std::ifstream list(listFile, std::ios::binary);
        if (!list) {
            err << "varnel-cli: cannot read the file list " << listFile << '\n';
            return kExitUsage;
        }
        ReadPathList(list, listSeparator, named);
    }
    // Lists that turn out to be empty are no usage error: the run goes on with no files.
    if (named.empty() && listFiles.empty()) return UsageError(err, "no files given");

    // Each entry's output folder, by list index; empty for next to its source.
    std::vector<TFileListEntry> files;
    // Grows in step with files, one entry for each, since the callbacks look folders up by file
    // index. A push to one without the other would send later outputs to the wrong folder.
    std::vector<std::string> outputFolders;
    for (size_t index = 0; index < named.size(); ++index) {
        // The paths are moved out through this reference, so an entry of named must not be read
        // once its turn is over.
        std::string& path = named[index];
        const bool listed = index >= namedOnTheCommandLine;
        if (!IsFolder(path)) {
            files.push_back(TFileListEntry{std::move(path), 0});
            outputFolders.push_back(outputFolder);
            continue;
        }
        // A folder that a list names is one entry among many: without -r, or when it cannot be
        // read, it fails as that entry (the run cannot open it) instead of refusing the list.
        if (!recursive && !listed) return UsageError(err, path + " is a folder (use -r)");
        std::vector<std::string> pictures;
        // Starts false without -r, so a listed folder that may not be searched takes the same way
        // as one that cannot be read: it is added as a plain entry.
        bool readable = recursive;
        if (recursive) {
            try {
                pictures = PicturesInFolder(path);
            } catch (const Exception& error) {
                if (!listed) {
                    err << "varnel-cli: " << error.Message() << '\n';
                    return kExitFailed;
                }
                readable = false;
            }
        }
        if (!readable) {
            files.push_back(TFileListEntry{std::move(path), 0});
            outputFolders.push_back(outputFolder);
            continue;
        }
        for (std::string& picture : pictures) {
            // The mirrored folder must be worked out before the next line moves the picture's path
            // away. A folder without pictures adds no entries.
            outputFolders.push_back(outputFolder.empty() ? std::string() : MirroredFolder(outputFolder, path, picture));
            files.push_back(TFileListEntry{std::move(picture), 0});
        }
    }
    named.clear();

    const TFormatDescriptor* destination = nullptr;
    try {
        // Looked up before anything is converted; the pointer is used by both the outcome callback
        // and the run.
        destination = &DestinationAt(formatIndex);
    } catch (const Exception& error) {
        err << ApplicationTitle << ": " << error.Message() << '\n';
        return kExitFailed;
    }
    TConsoleProgress progress(err, context.StopSignal);
    TConsoleBoxes boxes(out, err, !jsonReport);
    options.Jobs = jobs > 0 ? jobs : DefaultJobCount();
    // Without an output folder the callback stays unset. Otherwise it reads outputFolders by
    // reference, so that list must not change during the run.
    if (!outputFolder.empty())
        options.OutputFolderOf = [&outputFolders](int index) { return outputFolders[static_cast<size_t>(index)]; };
    // An explicit -y or a preset's "replace" beats "skip"; with none of them the policy is Keep.
    options.Overwrite = overwrite ? TOverwritePolicy::Replace : presetOverwrite;
    options.OnOutcome = [&](int index, const std::string& path, TFileOutcome outcome, const std::string& error,
                            const std::vector<std::string>& warnings) {
        // Warnings go to the error stream even with a report, where the JSON line carries them
        // too, so standard output stays one object per line.
        for (const std::string& warning : warnings) err << "Warning: \"" << path << "\": " << warning << '\n';
        if (!jsonReport) return;
        const std::string& folder = outputFolders[static_cast<size_t>(index)];
        out << JsonReportLine(path, OutputPathFor(path, destination->ExtensionText, folder), outcome, error, warnings) << '\n';
    };
    options.MemoryLimit = memoryLimit;
    // Stands after the last usage check and before the run starts its threads, so its set-up is in
    // place before they exist. The Converting flag is raised only once it has returned.
    if (context.BeforeConversion) context.BeforeConversion();
    if (context.Converting != nullptr) context.Converting->store(true);
    try {
        ConvertFileList(progress, files, *destination, boxes, options);
    } catch (const Exception& error) {
        // Not one worker could be made.
        err << ApplicationTitle << ": " << error.Message() << '\n';
        return kExitFailed;
    }
    // The JSON lines end without a flush, so what is still buffered is pushed out here.
    out << std::flush;
    const int stopSignal = context.StopSignal != nullptr ? context.StopSignal->load() : 0;
    // Checked before the list: a stopped run reports its signal even when files also failed.
    // Signal 2 gives 128 + 2 = 130.
    if (stopSignal != 0) return kExitSignalBase + stopSignal;
    // The status rests on what the run leaves in the list: no entries means success, also when
    // there were none to begin with, and a single one left means failure.
    return files.empty() ? kExitConverted : kExitFailed;
}

}  // namespace varnel
