// The conversion of one file: read it (by the reader its extension names, or by the format its
// bytes show when that reader does not know them), fit the decoded picture to what the
// destination holds, write it.
#pragma once

#include <string>

#include "image/FormatDescriptor.h"

namespace varnel {

class TDecodeSandbox;

struct TConversionSettings {
    // Borrowed.
    const TFormatDescriptor* Destination = nullptr;
    // The options of the destination (and the background of transparent pixels).
    TFormatOptions Options;
};

// Reads a file into a decoded picture under the context (which must outlive the picture).
// Raises EInvalidGraphic "Unknown picture file extension (.%s)" for an extension no format
// reads, the open error of the file, "The file is empty" for a file without bytes, the
// reader's own errors, and "The picture is empty" for a picture without pixels. With a
// sandbox (borrowed), the formats read through outside libraries and the metafile player are
// read in its helper processes; Varnel's own codecs, whose pictures keep their file for a copy of
// its bytes, read in this one; with drawingsInProgram, metafiles too are drawn in this one (see
// DrawingsReadInProgram).
TImage ReadPicture(const std::string& path, const TDecodeContext& context, TDecodeSandbox* sandbox = nullptr,
                   bool drawingsInProgram = false);

// Whether the destination writes a drawing from the drawing itself, as GIF's frame import draws
// a metafile its own way: the helper's picture holds the drawing's pixels only, so such a run
// draws its metafiles in the program, which gives the bytes it always gave.
bool DrawingsReadInProgram(const TConversionSettings& settings);

// Whether the format's reader runs in the program itself even with a sandbox: Varnel's own
// codecs (GIF, PNG, BMP, ICO, JPEG over libjpeg-turbo), whose descriptors say so. Every other
// format, one that a test registers included, is read in a helper.
bool ReadsInProcess(const TFormatDescriptor& format);

// Raises EInvalidGraphic "The picture is empty" for a picture without pixels: nothing of it
// could be written.
void RequirePixels(const TImage& picture);

// The steps a run asks of every picture, in their order, between reading and fitting it to the
// destination (the options of the pages of ProgramOptionPages() say which): turned upright, its
// metadata made true for it. A step that changes the picture drops its origin, so that no
// writer copies the file it was read from; a JPEG file that its destination keeps as it is
// stays as stored, since it keeps its orientation tag.
void ApplyConversionSteps(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context);

// What the reader may know of the steps to come: the size they will make of the picture.
void PrepareReading(TDecodeContext& context, const TConversionSettings& settings);

// The steps that make the picture fit the destination: nothing when the destination writes the
// picture's origin and no option asks for other pixels, another coding or less metadata; else one frame where it holds one, flattened onto the background where it
// holds no alpha (GIF keeps its see-through index), 8 bits where it holds no more.
void FitToDestination(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context);

// Writes the picture through a temporary file beside the output, which replaces the output
// only when the whole picture was written.
void WritePicture(TImage& picture, const std::string& outputPath, const TConversionSettings& settings,
                  const TDecodeContext& context);

}  // namespace varnel
