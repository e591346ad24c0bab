// The decoding helper's side: locks the process down, greets the program, then reads each file
// it is sent through the format it names and sends the picture (or the error) back, until the
// program closes the channel.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

// The helper's whole life, from its main with its arguments ("--memory-limit BYTES"); the
// formats are those the helper was built with. Returns only on a failure to lock down (a status
// for main); a closed channel ends the process at once.
int ServeDecodes(int argc, char** argv, const TFormatRegistry& formats);

}  // namespace varnel
