// TFormatDescriptor, everything Varnel knows of one picture format in one place: its names,
// extensions and MIME types, how to recognise its bytes, how to read it into a decoded image
// and write one, what it can hold, and its options. TFormatRegistry holds descriptors in their
// order of registration; the program's own is filled once, on first use, and only read
// afterwards (app/run/FormatUnits.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/DecodeContext.h"
#include "image/FormatOptions.h"
#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

// One extension a format reads, with the description the open-picture dialog shows for it.
struct TFormatExtension {
    std::string Extension;  // lower case, without the dot
    std::string Description;
};

// What a writer is given besides the picture.
struct TWriteRequest {
    const TFormatOptions& Options;
    const TDecodeContext& Context;
};

// Where the files of a format are read when the program reads pictures in decoding helpers:
// in a helper that may open no file at all (any reader built on an outside library, and the
// default), in one that may also read the system's fonts and nothing else (a reader that draws
// text), or in the program itself (its own codecs, written for hostile files and fuzzed).
enum class TReadPlace { Helper, FontHelper, Program };

struct TFormatDescriptor {
    // A short name for messages and tests: "PNG".
    std::string Name;
    // In the order the format registered them.
    std::vector<TFormatExtension> Extensions;
    // What the help calls the files it reads, when not its name: {"WMF", "EMF"}.
    std::vector<std::string> SourceNames;
    std::vector<std::string> MimeTypes;

    // As a destination (empty when the format is only read): the destination list's text
    // ("PNG image (*.png)"), the output extension ("PNG"), and the words that choose it on the
    // command line ("png"; the first is the output extension in lower case).
    std::string ComboText;
    std::string ExtensionText;
    std::vector<std::string> Words;
    // Where the destination stands in the destination list: lower first, then registration.
    int DestinationOrder = 0;
    // What the written file can hold: alpha (GIF's single see-through index does not count),
    // 16-bit samples, several frames.
    bool WritesAlpha = false;
    // One see-through colour, which pixels with alpha below half become.
    bool WritesTransparentColor = false;
    bool Writes16Bit = false;
    bool WritesFrames = false;
    // A colour profile, carried as it came; the pictures of a destination without are
    // converted to sRGB.
    bool WritesColorProfile = false;
    // The options page of the desktop program ("PNG") and the options, in the order offered.
    std::string OptionsPageTitle;
    std::vector<TOptionDescriptor> Options;

    // Checks this format's options together once every one is given and completes them (a
    // colour count alone choosing the palette that has one); the problem in the command line's
    // words, or an empty text. Unset: nothing to check.
    std::function<std::string(TFormatOptions& options)> Reconcile;

    // True when the first bytes of a file (as many as the file has, up to 64) are this format's.
    std::function<bool(std::span<const uint8_t> head)> Sniff;
    // Reads the whole stream from its position; raises the format's own errors.
    std::function<TImage(TStream& stream, const TDecodeContext& context)> Read;
    // Whether the writer gives the picture's own file form back from this origin (the same
    // family, or a picture that loses nothing on the way) instead of writing its frames.
    std::function<bool(const TImageOrigin& origin)> WritesOrigin;
    // Writes the picture at the stream's position. The picture is as the writer can hold it:
    // the conversion job has reduced it to what this descriptor says it writes.
    std::function<void(TImage& image, TStream& stream, const TWriteRequest& request)> Write;

    // Where a run with the decoding sandbox reads this format's files (app/run/ConversionJob.h).
    TReadPlace ReadPlace = TReadPlace::Helper;

    bool Reads() const { return static_cast<bool>(Read); }
    bool Writes() const { return static_cast<bool>(Write); }
    // The declared option of that name, or null.
    const TOptionDescriptor* Option(const std::string& name) const;
};

class TFormatRegistry {
public:
    // Appends a descriptor; a later one's extension hides an earlier one's.
    void Register(const TFormatDescriptor& descriptor);
    // Removes every descriptor of that name (for tests that register a format of their own).
    void Unregister(const std::string& name);
    const std::vector<const TFormatDescriptor*>& Formats() const { return formats_; }

    // The reader of an extension (case ignored), or null.
    const TFormatDescriptor* FindByExtension(const std::string& extension) const;
    // The reader whose sniffer recognises the bytes, or null.
    const TFormatDescriptor* FindBySignature(std::span<const uint8_t> head) const;
    // The open-picture dialog's filter: "All (*.jpg;...)|*.jpg;...|" and then one entry per
    // extension, "JPEG Image File (*.jpg)|*.jpg", from the last registered to the first.
    std::string DialogFilter() const;
    // The names of the formats read, for the help: "WMF, EMF, ICO, BMP ... or JPEG XL".
    std::string SourceNames() const;
    // The formats that can be written, in destination order.
    std::vector<const TFormatDescriptor*> Destinations() const;
    // The destination a command-line word chooses (case ignored), or null.
    const TFormatDescriptor* FindDestination(const std::string& word) const;

private:
    std::vector<const TFormatDescriptor*> formats_;
};

}  // namespace varnel
