// The way to the metafile player, which draws through a toolkit and so lives outside the graphic
// classes: linked into programs that show windows anyway, loaded as a module on first use by the
// command line, whose start-up then loads no toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/MetafileRecords.h"
#include "image/DecodeContext.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace varnel {

// How a play ended. The module has its own copies of the exception classes, so it reports
// rather than raises; PlayMetafile turns the report into the exceptions below.
enum class TMetafilePlayResult : int32_t {
    Drawn,
    // The drawing work passed the decode context's MaxDrawingWork: the play stopped there.
    TooMuchWork,
    // The decode context's stop request was seen between two records.
    Stopped,
};

struct TMetafilePlayOutcome {
    TMetafilePlayResult Result = TMetafilePlayResult::Drawn;
    // The drawing work counted, in the units of kMaxMetafileDrawingWork.
    int64_t Work = 0;
};

// A metafile whose drawing would pass the work limit; a caller that falls back to another
// way when drawing fails lets it pass, as it does EDecodeStopped.
VARNEL_DECLARE_EXCEPTION(ETooMuchDrawingWork, EOutOfResources);
inline constexpr const char* STooMuchDrawingWork = "The metafile takes too much work to draw";

// The player's entry points, the same whether it is linked in or loaded.
struct TMetafilePlayer {
    // pixels: width × height values 0x00RRGGBB, row by row, drawn over in place. target: where
    // the picture's frame lands, in the same pixel coordinates (it may reach outside the pixels).
    // context: the limits the bitmaps embedded in records must keep (larger ones are left out),
    // the drawing work allowed and the stop request, both looked at between records.
    TMetafilePlayOutcome (*Play)(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width,
                                 int32_t height, const TRect& target, const TDecodeContext& context);
    // Makes what drawing text needs on the calling thread (see PrepareMetafilePlayer).
    void (*Prepare)();
    // Prepare, then loads and opens what drawing text will need, and calls folder with each
    // folder the fonts and their configuration are read from (see MetafileFontFolders).
    void (*PrepareFonts)(void (*folder)(const char* path, void* data), void* data);
};

// The file of the player module and the folder it is installed in, relative to the program's.
inline constexpr const char* kMetafilePlayerModule = "metafile-player.so";
inline constexpr const char* kMetafilePlayerFolder = "../lib/varnel";
// What a program without the player says for each metafile it cannot draw; %s is the module's
// installed path when it is found nowhere, else the loader's reason (which names the path).
inline constexpr const char* SCannotLoadMetafilePlayer = "Cannot load the metafile player %s";

// Plays the records scaled into the target (see TMetafilePlayer::Play). Raises
// EInvalidGraphicOperation SCannotLoadMetafilePlayer when the player is neither linked in nor
// found beside the program or in kMetafilePlayerFolder, ETooMuchDrawingWork past the context's
// work limit and EDecodeStopped on its stop request; the pixels are then partly drawn.
void PlayMetafile(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                  const TRect& target, const TDecodeContext& context);

// Raises EInvalidGraphicOperation SCannotLoadMetafilePlayer when there is no player, so that a
// caller that falls back to another way when drawing fails can tell a missing player apart.
void RequireMetafilePlayer();

// Finds the player (loading its module) and makes what drawing text needs (a GUI application
// object, when the program has none) on the calling thread, which must be the program's main
// thread; plays on other threads then find it made. A program that plays metafiles on worker
// threads calls it before they start. A player that cannot be loaded is not an error here: each
// metafile drawn then reports it.
void PrepareMetafilePlayer();

// For a process about to lose its view of the file system but for the fonts: PrepareMetafilePlayer,
// then the toolkit's text machinery loaded and the usual fonts opened; the folders that fonts and
// their configuration are read from (both where links lead and where they are). None when there
// is no player.
std::vector<std::string> MetafileFontFolders();

}  // namespace varnel

// The player's one exported symbol: its entry points. A program that links the player in has
// it; otherwise it is looked up in the module.
extern "C" const varnel::TMetafilePlayer* VarnelMetafilePlayer();
