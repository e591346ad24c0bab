// The command line's output options (--gif-palette, --colors, --dither, --jpeg-quality,
// --jpeg-progressive, --png-level, --png-colors): reading them into the run's output options, and their
// lines of the usage and the help.
#pragma once

#include <string>
#include <vector>

#include "app/run/OutputOptions.h"

namespace varnel {

class TOutputOptionArguments {
public:
    enum class TMatch { NotMine, Taken, Wrong };

    // Reads the option at arguments[i], given as "--name value" or "--name=value", and moves i
    // past a separate value. NotMine leaves everything as it was; Wrong sets problem.
    TMatch Read(const std::vector<std::string>& arguments, size_t& i, std::string& problem);
    // Once every argument is read: the options, or false with problem set when they do not go
    // together (--colors with a palette that has no colour count).
    bool Finish(TOutputOptions& options, std::string& problem) const;

private:
    TOutputOptions options_;
    bool paletteGiven_ = false;
    bool colorsGiven_ = false;
};

// The usage of these options: two lines, the second indented as the usage's second line.
std::string OutputOptionsUsage();
// Their part of --help, one option per line (or two).
std::string OutputOptionsHelp();

}  // namespace varnel
