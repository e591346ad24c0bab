// A picture format of the tests' own, registered through one descriptor like any other: "TST"
// files are the bytes "TST", a width and a height (one byte each) and RGB samples. It shows
// that a format is known everywhere (command line, help, destination list, dialog filter) from
// its registration alone.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel::test {

// The descriptor, with one option, --tst-gain N (1 to 4, default 1), which multiplies every
// sample written.
const TFormatDescriptor& TinyFormat();

// Registers the format with the program's formats for the life of the object, and has the
// pictures read by the tests' decoding helper (varnel-decode-test), which knows it.
class TTinyFormatRegistration {
public:
    TTinyFormatRegistration();
    ~TTinyFormatRegistration();
    TTinyFormatRegistration(const TTinyFormatRegistration&) = delete;
    TTinyFormatRegistration& operator=(const TTinyFormatRegistration&) = delete;
};

}  // namespace varnel::test
