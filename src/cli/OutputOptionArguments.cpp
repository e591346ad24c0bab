/*
 * Reads the output options of the command line into a TOutputOptions and supplies their usage and
 * help text. Read handles one option per call, storing a value only once it has passed its check,
 * and notes whether a palette and a color count were given. Finish uses those two notes to settle
 * how the options combine, so it has to come after the last Read; this also makes the order of
 * --colors and --gif-palette on the command line irrelevant.
 */
#include "cli/OutputOptionArguments.h"

#include <charconv>
#include <optional>

namespace varnel {

namespace {

// The words of a name table joined with ", ".
template <typename T>
std::string Words(std::span<const TOptionName<T>> names) {
    std::string words;
    for (const TOptionName<T>& name : names) {
        if (!words.empty()) words += ", ";
        words += name.Word;
    }
    return words;
}

// A whole number from low to high, or nothing.
std::optional<int> WholeNumberIn(const std::string& text, int low, int high) {
    // Accepts decimal digits with an optional minus sign, and nothing around them: from_chars
    // skips no spaces and takes no plus sign. "12x" fails because end stops before the x, and a
    // number too large for int fails through problem.
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The text as typed is quoted back: limits 1 and 100 with "101" give "... must be a whole number
// from 1 to 100, not '101'".
std::string RangeProblem(const std::string& what, int low, int high, const std::string& text) {
    return what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
           text + "'";
}

}  // namespace

TOutputOptionArguments::TMatch TOutputOptionArguments::Read(const std::vector<std::string>& arguments, size_t& i,
                                                            std::string& problem) {
    const std::string& argument = arguments[i];
    // Only the bare word matches. With "=x" after it, the argument is not among the valued names
    // either, and Read answers NotMine.
    if (argument == "--jpeg-progressive") {
        options_.JPEG.Progressive = true;
        return TMatch::Taken;
    }
    static const char* const kValued[] = {"--gif-palette", "--colors",    "--dither",
                                          "--jpeg-quality", "--png-level", "--png-colors"};
    std::string name;
    // The name must be the whole argument or be followed by "=", so no more than one candidate can
    // match and "--colorsX" matches none.
    for (const char* candidate : kValued)
        if (argument == candidate || argument.starts_with(std::string(candidate) + "=")) name = candidate;
    if (name.empty()) return TMatch::NotMine;

    std::string value;
    // After a match, a longer argument can only be the "=" form. "--colors=" therefore gives an
    // empty value, which the number check refuses.
    if (argument.size() > name.size()) {
        value = argument.substr(name.size() + 1);
    } else if (i + 1 < arguments.size()) {
        // The next argument is consumed whatever it looks like: "--colors --dither" takes
        // "--dither" as the number and reports it as wrong, with i already moved onto it.
        value = arguments[++i];
    } else {
        problem = "option " + name + (name == "--gif-palette" || name == "--dither" ? " needs a name" : " needs a number");
        return TMatch::Wrong;
    }

    if (name == "--gif-palette") {
        const std::optional<TGIFPalette> palette = GIFPaletteOfWord(value);
        if (!palette) {
            problem = "unknown GIF palette '" + value + "' (choose " + Words(GIFPaletteNames()) + ")";
            return TMatch::Wrong;
        }
        options_.GIF.Palette = *palette;
        // Set only for a valid name. Finish needs it to tell a palette that was asked for from the
        // default one, which have the same value when the default is named.
        paletteGiven_ = true;
    } else if (name == "--dither") {
        const std::optional<TErrorDiffusion> dither = DitherOfWord(value);
        if (!dither) {
            problem = "unknown dithering '" + value + "' (choose " + Words(DitherNames()) + ")";
            return TMatch::Wrong;
        }
        // One run writes one format: the dithering is that of whichever has a palette.
        options_.GIF.Dither = *dither;
        options_.PNG.Dither = *dither;
    } else {
        // The numbered options: what the number is, its range, and where it goes.
        struct TNumbered {
            const char* Name;
            const char* What;
            int Low, High;
            int* Target;
        };
        // Built on each call because the targets point into this object's options_. A name added
        // to kValued needs a row here or a branch above; with neither, its value would be dropped
        // and Taken still returned.
        const TNumbered numbered[] = {
            {"--colors", "the number of colors", TGIFOutputOptions::kMinColors, TGIFOutputOptions::kMaxColors,
             &options_.GIF.Colors},
            {"--jpeg-quality", "the JPEG quality", TJPEGOutputOptions::kMinQuality, TJPEGOutputOptions::kMaxQuality,
             &options_.JPEG.Quality},
            {"--png-level", "the PNG compression level", TPNGOutputOptions::kMinLevel, TPNGOutputOptions::kMaxLevel,
             &options_.PNG.Level},
            {"--png-colors", "the number of PNG colors", TPNGOutputOptions::kMinColors, TPNGOutputOptions::kMaxColors,
             &options_.PNG.Colors},
        };
        for (const TNumbered& option : numbered) {
            if (name != option.Name) continue;
            const auto number = WholeNumberIn(value, option.Low, option.High);
            if (!number) {
                problem = RangeProblem(option.What, option.Low, option.High, value);
                return TMatch::Wrong;
            }
            *option.Target = *number;
        }
        if (name == "--colors") colorsGiven_ = true;
    }
    return TMatch::Taken;
}

bool TOutputOptionArguments::Finish(TOutputOptions& options, std::string& problem) const {
    // Replaces whatever the caller's options held, also when the result is false.
    options = options_;
    // Without --colors there is nothing to reconcile, and the palette stays as given or at its
    // default.
    if (!colorsGiven_) return true;
    // A colour count alone asks for the palette that has one.
    if (!paletteGiven_) {
        options.GIF.Palette = TGIFPalette::Optimized;
        return true;
    }
    // Here both options were given, and an explicit palette is not overruled: one without a color
    // count makes the pair an error.
    if (HasColorCount(options.GIF.Palette)) return true;
    problem = "--colors sets the colors of the optimized and octree palettes, not of '" +
              WordOfGIFPalette(options.GIF.Palette) + "'";
    return false;
}

std::string OutputOptionsUsage() {
    // The second line carries its own indent of 18 spaces, and no line end follows it.
    return "[--gif-palette NAME] [--colors N] [--dither NAME] [--png-colors N]\n"
           "                  [--jpeg-quality N] [--jpeg-progressive] [--png-level N]";
}

// Ranges, defaults and palette names are fixed text here, while Read takes its limits and names
// from the option types and tables. A change there has to be repeated in this text. The help
// starts at column 26, as in FormatOptionsHelp.
std::string OutputOptionsHelp() {
    return "      --gif-palette NAME  GIF palette: web (the 216-color cube, the default),\n"
           "                          optimized (chosen for each picture), octree (chosen\n"
           "                          faster and coarser), optimized-system, halftone,\n"
           "                          system, gray, gray4 or mono\n"
           "      --colors N          colors of the optimized or octree palette, 2 to 256\n"
           "                          (default 256); without --gif-palette it chooses the\n"
           "                          optimized palette\n"
           "      --dither NAME       dithering of GIF and palette PNG files: none (the\n"
           "                          default), floyd-steinberg, stucki, sierra, jarvis,\n"
           "                          stevenson-arce or burkes\n"
           "      --jpeg-quality N    JPEG quality, 1 to 100 (default 90)\n"
           "      --jpeg-progressive  write progressive JPEG files\n"
           "      --png-level N       PNG compression level, 0 to 9 (default 6)\n"
           "      --png-colors N      write palette PNG files of at most N colors, 2 to 256,\n"
           "                          chosen as for the optimized GIF palette\n";
}

}  // namespace varnel
