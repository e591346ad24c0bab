// A reader that misbehaves on purpose, for the tests of the decoding sandbox: "FLT" files are
// the bytes "FLT", one letter saying what the reader tries, and its argument; "FLF" files are
// the same read by a format of the helper that reads fonts. Each attempt
// that the system refuses is reported as a warning ("open: Operation not permitted"), and the
// reader then gives a 1 × 1 picture, so that a refusal shows and the file converts.
//   W path  creates the file and writes to it      R path  opens the file for reading
//   S       opens an internet and a local socket    X path  starts the program
//   C       writes to memory it may only read       H       waits for ever
//   M       takes memory until none is left
#pragma once

#include <string>
#include <vector>

#include "image/FormatDescriptor.h"

namespace varnel::test {

const TFormatDescriptor& FaultyFormat();
// The same reader, read where the metafiles are (TReadPlace::FontHelper).
const TFormatDescriptor& FaultyFontFormat();
std::vector<uint8_t> FaultyFile(char action, const std::string& argument = "", bool readWithFonts = false);

// Registers the formats with the program's formats for the life of the object, and has the
// pictures read by the tests' decoding helper (varnel-decode-test), which knows it.
class TFaultyFormatRegistration {
public:
    TFaultyFormatRegistration();
    ~TFaultyFormatRegistration();
    TFaultyFormatRegistration(const TFaultyFormatRegistration&) = delete;
    TFaultyFormatRegistration& operator=(const TFaultyFormatRegistration&) = delete;
};

}  // namespace varnel::test
