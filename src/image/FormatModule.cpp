#include "image/FormatModule.h"

#include <unistd.h>

#include <filesystem>
#include <new>

#include "platform/Format.h"
#include "platform/SharedModule.h"

namespace varnel {

namespace {

template <class E>
[[noreturn]] void Raise(const std::string& message) {
    throw E(message);
}

struct TRaiser {
    const char* ClassName;
    void (*Raise)(const std::string& message);
};

// Every class a codec may raise that the program tells apart, from the most derived.
constexpr TRaiser kRaisers[] = {
    {"EDecodeStopped", Raise<EDecodeStopped>},
    {"EOutOfResources", Raise<EOutOfResources>},
    {"EOutOfMemory", Raise<EOutOfMemory>},
    {"EInvalidGraphic", Raise<EInvalidGraphic>},
    {"EInvalidGraphicOperation", Raise<EInvalidGraphicOperation>},
    {"EConvertError", Raise<EConvertError>},
    {"EAbort", Raise<EAbort>},
    {"EFOpenError", Raise<EFOpenError>},
    {"EFCreateError", Raise<EFCreateError>},
    {"EFileStreamError", Raise<EFileStreamError>},
    {"EReadError", Raise<EReadError>},
    {"EWriteError", Raise<EWriteError>},
    {"EStreamError", Raise<EStreamError>},
    {"Exception", Raise<Exception>},
};

constexpr const char* kBadAlloc = "std::bad_alloc";
constexpr const char* kStandardException = "std::exception";

void Report(TCodecFailure& failure) {
    try {
        throw;
    } catch (const Exception& error) {
        failure = {error.ClassName(), error.Message()};
    } catch (const std::bad_alloc&) {
        failure = {kBadAlloc, SOutOfMemory};
    } catch (const std::exception& error) {
        failure = {kStandardException, error.what()};
    }
}

bool ReserveForCodec(IImageMemory* memory, int64_t width, int64_t height, int64_t bytes, TCodecFailure& failure) {
    try {
        memory->Reserve(width, height, bytes);
        return true;
    } catch (...) {
        Report(failure);
        return false;
    }
}

// The program's reservation as the codec's thread sees it.
class TCallerMemory : public IImageMemory {
public:
    explicit TCallerMemory(const TCodecCall& call) : call_(call) {}
    void Reserve(int64_t width, int64_t height, int64_t bytes) override {
        TCodecFailure failure;
        if (!call_.Reserve(call_.Memory, width, height, bytes, failure)) RaiseCodecFailure(failure);
    }

private:
    const TCodecCall& call_;
};

}  // namespace

const void* FindFormatCodec(const char* formatName, const char* moduleFile, const char* entrySymbol,
                            const void* linkedIn, std::string& error) {
    if (linkedIn != nullptr) return linkedIn;
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/" + moduleFile;
    const std::string installed =
        std::filesystem::path(folder + "/" + kFormatModuleFolder + "/" + moduleFile).lexically_normal();
    // A module that exists but does not load is named with the loader's reason; when none
    // exists, the message names the installed place, where it should have been.
    error = Format(SCannotLoadFormatModule, formatName, installed.c_str());
    for (const std::string& path : {beside, installed}) {
        if (access(path.c_str(), F_OK) != 0) continue;
        std::string reason;
        void* module = OpenSharedModule(path, reason);
        if (void* entry = SharedModuleSymbol(module, entrySymbol); entry != nullptr) {
            error.clear();
            return entry;
        }
        // The loader's reason starts with the path.
        if (reason.empty()) reason = path + ": no codec in it";
        error = Format(SCannotLoadFormatModule, formatName, reason.c_str());
        break;
    }
    return nullptr;
}

void RaiseCodecFailure(const TCodecFailure& failure) {
    if (failure.ClassName == kBadAlloc) throw std::bad_alloc();
    for (const TRaiser& raiser : kRaisers)
        if (failure.ClassName == raiser.ClassName) raiser.Raise(failure.Message);
    // A class of the codec's own that the format does not name: its message, as a picture
    // that cannot be read or written.
    throw EInvalidGraphic(failure.Message);
}

TCodecCall MakeCodecCall(const TDecodeContext& context) {
    return TCodecCall{context, ThreadImageMemory(), ReserveForCodec, {}};
}

void RunCodecCall(TCodecCall& call, const std::function<void()>& work) {
    try {
        TCallerMemory callerMemory(call);
        const TThreadImageMemory memory(call.Memory != nullptr ? &callerMemory : nullptr);
        work();
    } catch (...) {
        Report(call.Failure);
    }
}

}  // namespace varnel
