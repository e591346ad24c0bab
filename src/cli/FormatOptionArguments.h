// The command line's options of the destination formats, as their descriptors declare them
// (each format's own, such as --jpeg-quality): reading them into the run's option values,
// and their part of the usage and of the help, made from the declarations.
#pragma once

#include <string>
#include <vector>

#include "image/FormatOptions.h"

namespace varnel {

class TFormatOptionArguments {
public:
    enum class TMatch { NotMine, Taken, Wrong };

    // Reads the option at arguments[i], given as "--name value" or "--name=value" (a flag as
    // "--name"), and moves i past a separate value. NotMine leaves everything as it was; Wrong
    // sets problem.
    TMatch Read(const std::vector<std::string>& arguments, size_t& i, std::string& problem);
    // Once every argument is read: the values given over those options held already, completed
    // and checked together by each format; false with problem set when they do not go together.
    bool Finish(TFormatOptions& options, std::string& problem) const;

private:
    TFormatOptions options_;
};

// The usage of these options, in lines of at most 80 columns, each after an indent of 18.
std::string FormatOptionsUsage();
// Their part of --help: one option per line, its help wrapped at 80 columns.
std::string FormatOptionsHelp();

}  // namespace varnel
