#include "graphics/MetafilePlayer.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/SharedModule.h"

// Weak: a program without the player linked in sees a null address and loads the module.
extern "C" const varnel::TMetafilePlayer* VarnelMetafilePlayer() __attribute__((weak));

namespace varnel {

namespace {

struct TPlayerLookup {
    const TMetafilePlayer* Player = nullptr;
    std::string Error;  // the message for every metafile drawn when there is no player
};

TPlayerLookup FindPlayer() {
    if (VarnelMetafilePlayer != nullptr) return {VarnelMetafilePlayer(), {}};
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/" + kMetafilePlayerModule;
    // A program installed in the module's own folder (the decoding helper) has it beside it.
    const std::filesystem::path own(folder);
    const bool inModuleFolder = own.filename() == "varnel" && own.parent_path().filename() == "lib";
    const std::string installed =
        inModuleFolder ? beside
                       : std::filesystem::path(folder + "/" + kMetafilePlayerFolder + "/" + kMetafilePlayerModule)
                             .lexically_normal()
                             .string();
    // A module that exists but does not load is named with the loader's reason; when none
    // exists, the message names the installed place, where it should have been.
    std::string failure = Format(SCannotLoadMetafilePlayer, installed.c_str());
    for (const std::string& path : {beside, installed}) {
        if (access(path.c_str(), F_OK) != 0) continue;
        std::string reason;
        void* module = OpenSharedModule(path, reason);
        using TEntry = const TMetafilePlayer* (*)();
        const auto entry = reinterpret_cast<TEntry>(SharedModuleSymbol(module, "VarnelMetafilePlayer"));
        if (entry != nullptr && entry() != nullptr) return {entry(), {}};
        // The loader's reason starts with the path.
        if (reason.empty()) reason = path + ": no player in it";
        failure = Format(SCannotLoadMetafilePlayer, reason.c_str());
        break;
    }
    return {nullptr, failure};
}

// Found once, on first use, so that a run without metafiles never looks.
const TPlayerLookup& Player() {
    static const TPlayerLookup lookup = FindPlayer();
    return lookup;
}

}  // namespace

void RequireMetafilePlayer() {
    const TPlayerLookup& lookup = Player();
    if (lookup.Player == nullptr) throw EInvalidGraphicOperation(lookup.Error);
}

void PlayMetafile(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                  const TRect& target, const TDecodeContext& context) {
    RequireMetafilePlayer();
    switch (Player().Player->Play(data, pixels, width, height, target, context).Result) {
        case TMetafilePlayResult::Drawn: return;
        case TMetafilePlayResult::TooMuchWork: throw ETooMuchDrawingWork(STooMuchDrawingWork);
        case TMetafilePlayResult::Stopped: throw EDecodeStopped(SDecodeStopped);
    }
}

void PrepareMetafilePlayer() {
    const TPlayerLookup& lookup = Player();
    if (lookup.Player != nullptr) lookup.Player->Prepare();
}

std::vector<std::string> MetafileFontFolders() {
    std::vector<std::string> folders;
    const TPlayerLookup& lookup = Player();
    if (lookup.Player == nullptr) return folders;
    lookup.Player->PrepareFonts(
        [](const char* folder, void* data) { static_cast<std::vector<std::string>*>(data)->emplace_back(folder); },
        &folders);
    return folders;
}

}  // namespace varnel
