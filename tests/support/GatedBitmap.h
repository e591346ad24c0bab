// A bitmap format for tests of the run's worker threads: files with the extension "gated" hold
// BMP bytes and load through a hook the test sets, to hold a load back until some other event,
// to see how many loads overlap, or to act when a given file starts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "platform/Stream.h"

namespace varnel::test {

class TGatedBitmap : public TBitmap {
public:
    static const TGraphicClass& StaticClass() {
        static const TGraphicClass descriptor{"TGatedBitmap", &TBitmap::StaticClass(),
                                              [] { return std::unique_ptr<TGraphic>(new TGatedBitmap); }};
        return descriptor;
    }
    const TGraphicClass& ClassType() const override { return StaticClass(); }

    // Called on the loading thread with the file's path before the bytes are read.
    static std::function<void(const std::string& path)>& OnLoad() {
        static std::function<void(const std::string&)> hook;
        return hook;
    }

    void LoadFromStream(TStream& stream) override {
        if (const auto* file = dynamic_cast<const TFileStream*>(&stream); file != nullptr && OnLoad())
            OnLoad()(file->FileName());
        TBitmap::LoadFromStream(stream);
    }
};

// Registers the "gated" extension for its lifetime; the hook is cleared again with it.
class TGatedFormat {
public:
    explicit TGatedFormat(std::function<void(const std::string& path)> onLoad) {
        TGatedBitmap::OnLoad() = std::move(onLoad);
        RegisterGraphicFormat("gated", "Gated test bitmap", TGatedBitmap::StaticClass());
    }
    ~TGatedFormat() {
        UnregisterGraphicFormats(TGatedBitmap::StaticClass());
        TGatedBitmap::OnLoad() = nullptr;
    }
    TGatedFormat(const TGatedFormat&) = delete;
    TGatedFormat& operator=(const TGatedFormat&) = delete;
};

}  // namespace varnel::test
