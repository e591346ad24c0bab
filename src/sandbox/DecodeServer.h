// The decoding helper's side: locks the process down, greets the program, then reads each file
// it is sent through the format it names and sends the picture (or the error) back, until the
// program closes the channel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/FormatDescriptor.h"

namespace varnel {

// Loads and makes what drawing text needs (the toolkit, the font configuration, the fonts the
// formats draw in), and gives every folder the fonts and their configuration are read from.
using TFontPreparation = std::function<std::vector<std::string>()>;

// The helper's whole life, from its main with its arguments ("--memory-limit BYTES", and
// kReadsFontsArgument for the helper of the formats that draw text, which runs prepareFonts
// before it locks down and keeps a view of those folders); the formats are those the helper was
// built with. Returns only on a failure to lock down (a status for main); a closed channel ends
// the process at once.
int ServeDecodes(int argc, char** argv, const TFormatRegistry& formats, const TFontPreparation& prepareFonts = {});

}  // namespace varnel
