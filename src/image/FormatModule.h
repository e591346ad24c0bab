// A format's codec built apart from its descriptor: the reader and writer that go through a
// system library live behind one entry point, linked in or opened as a shared module when the
// format first reads or writes, so that a program's start-up loads none of those libraries. The
// descriptor (names, options, signature) stays in the program.
//
// A module carries its own copies of the image classes and of the C++ runtime's exception
// machinery, so nothing raised crosses its entry point: a call reports its failure as data and
// the program raises it again (and the module does the same with the memory reservation it
// asks of the program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/DecodeContext.h"
#include "image/Image.h"
#include "platform/ImageMemory.h"
#include "platform/Stream.h"

namespace varnel {

// A failure told across the entry point: the exception's ClassName() and message; an empty
// class name is no failure.
struct TCodecFailure {
    std::string ClassName;
    std::string Message;
};

// What every call into a codec carries besides its own arguments.
struct TCodecCall {
    const TDecodeContext& Context;
    // The calling thread's memory reservation (null: none), reached through a function of the
    // program that reports instead of raising.
    IImageMemory* Memory = nullptr;
    bool (*Reserve)(IImageMemory* memory, int64_t width, int64_t height, int64_t bytes, TCodecFailure& failure) = nullptr;
    TCodecFailure Failure;
};

// A codec's entry points; TSettings is what its writer takes from the format's options.
template <class TSettings>
struct TFormatCodec {
    // bytes: the whole file, which the reader may take.
    void (*Read)(std::vector<uint8_t>& bytes, TCodecCall& call, TImage& image);
    void (*Write)(TImage& image, const TSettings& settings, TCodecCall& call, std::vector<uint8_t>& bytes);
};

// The folder the modules are installed in, relative to the program's.
inline constexpr const char* kFormatModuleFolder = "../lib/varnel";
// What a read or write says when its format's module cannot be loaded; %s is the module's
// installed path when it is found nowhere, else the loader's reason (which names the path).
inline constexpr const char* SCannotLoadFormatModule = "Cannot load the %s codec %s";

// ---- The program's side

// The codec's entry: linkedIn's when the program links the codec in, else the module file's
// (beside the program, then in kFormatModuleFolder) symbol of that name. Null with the message
// for each read and write in error when there is none.
const void* FindFormatCodec(const char* formatName, const char* moduleFile, const char* entrySymbol,
                            const void* linkedIn, std::string& error);
// Raises the failure as the exception class it names (the platform's and the decode context's
// classes; any other as EInvalidGraphic).
[[noreturn]] void RaiseCodecFailure(const TCodecFailure& failure);
// A call from the calling thread, with its memory reservation.
TCodecCall MakeCodecCall(const TDecodeContext& context);

// A format's codec as its descriptor calls it, found on first use. EFormat is the format's own
// exception class, raised again as itself.
template <class TSettings, class EFormat>
class TFormatModule {
public:
    using TEntry = const TFormatCodec<TSettings>* (*)();

    TFormatModule(const char* formatName, const char* moduleFile, const char* entrySymbol, TEntry linkedIn) {
        const void* entry = FindFormatCodec(formatName, moduleFile, entrySymbol,
                                            linkedIn != nullptr ? reinterpret_cast<const void*>(linkedIn) : nullptr,
                                            error_);
        if (entry != nullptr) codec_ = reinterpret_cast<TEntry>(const_cast<void*>(entry))();
    }

    TImage Read(TStream& stream, const TDecodeContext& context) const {
        std::vector<uint8_t> bytes = stream.ReadRemaining();
        TCodecCall call = MakeCodecCall(context);
        TImage image;
        Codec().Read(bytes, call, image);
        Check(call);
        return image;
    }

    // The frames are decoded from the picture's origin here, so that the codec never calls back
    // into a reader of the program.
    void Write(TImage& image, const TSettings& settings, TStream& stream, const TDecodeContext& context) const {
        image.Frames(context);
        const std::vector<uint8_t> bytes = WriteBytes(image, settings, context);
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    // The file the codec writes, the frames left as they are.
    std::vector<uint8_t> WriteBytes(TImage& image, const TSettings& settings, const TDecodeContext& context) const {
        TCodecCall call = MakeCodecCall(context);
        std::vector<uint8_t> bytes;
        Codec().Write(image, settings, call, bytes);
        Check(call);
        return bytes;
    }

private:
    const TFormatCodec<TSettings>& Codec() const {
        if (codec_ == nullptr) throw EInvalidGraphicOperation(error_);
        return *codec_;
    }
    static void Check(const TCodecCall& call) {
        if (call.Failure.ClassName.empty()) return;
        if (call.Failure.ClassName == EFormat(std::string()).ClassName()) throw EFormat(call.Failure.Message);
        RaiseCodecFailure(call.Failure);
    }

    const TFormatCodec<TSettings>* codec_ = nullptr;
    std::string error_;
};

// ---- The codec's side

// Runs the work with the call's memory reservation as the thread's, and reports what it raises
// in call.Failure.
void RunCodecCall(TCodecCall& call, const std::function<void()>& work);

// The entry points of a codec made of a reader and a writer that raise as usual.
template <class TSettings, TImage (*ReadFile)(std::vector<uint8_t>& bytes, const TDecodeContext& context),
          std::vector<uint8_t> (*WriteFile)(TImage& image, const TSettings& settings, const TDecodeContext& context)>
const TFormatCodec<TSettings>* FormatCodecEntry() {
    static constexpr TFormatCodec<TSettings> codec{
        [](std::vector<uint8_t>& bytes, TCodecCall& call, TImage& image) {
            RunCodecCall(call, [&] { image = ReadFile(bytes, call.Context); });
        },
        [](TImage& image, const TSettings& settings, TCodecCall& call, std::vector<uint8_t>& bytes) {
            RunCodecCall(call, [&] { bytes = WriteFile(image, settings, call.Context); });
        },
    };
    return &codec;
}

}  // namespace varnel

// Declares a codec's entry point, for the header its descriptor and its codec share. Weak: a
// program that does not link the codec in sees a null address and opens the module.
#define VARNEL_DECLARE_FORMAT_CODEC(Entry, Settings) \
    extern "C" const varnel::TFormatCodec<Settings>* Entry() __attribute__((weak))
// Defines it, in the codec, as the one symbol its module exports.
#define VARNEL_DEFINE_FORMAT_CODEC(Entry, Settings, ReadFile, WriteFile)                                 \
    extern "C" __attribute__((visibility("default"))) const varnel::TFormatCodec<Settings>* Entry() { \
        return varnel::FormatCodecEntry<Settings, ReadFile, WriteFile>();                              \
    }
