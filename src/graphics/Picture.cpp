/*
 * Loads a file into a new graphic and takes it over only once the load has succeeded, passing the
 * graphic's progress and change events on to the holder's own handlers.
 */
#include "graphics/Picture.h"

#include "graphics/FileFormats.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string extension = ExtractExtension(fileName);
    const TGraphicClass* graphicClass = TFileFormatsList::Instance().FindExt(extension);
    if (graphicClass == nullptr || !graphicClass->Create)
        throw EInvalidGraphic(Format(SUnknownExtension, extension.c_str()));
    std::unique_ptr<TGraphic> loaded = graphicClass->Create();
    loaded->SetDecodeContext(decodeContext_);
    // OnProgress is tested at each call, so a handler set or cleared during the load takes effect.
    loaded->OnProgress = [this](void* sender, TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& r,
                                const std::string& msg) {
        if (OnProgress) OnProgress(sender, stage, percent, redrawNow, r, msg);
    };
    loaded->LoadFromFile(fileName);
    SetGraphic(std::move(loaded));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // Destroys the previous graphic, so pointers got from Graphic() earlier are no longer valid.
    graphic_ = std::move(graphic);
    if (graphic_) graphic_->OnChange = [this](void*) { Changed(); };
    Changed();
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}

}  // namespace varnel
