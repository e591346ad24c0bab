// TPicture, the picture holder: loads a file into a new graphic of the class registered for
// the file's extension and owns the graphic it loaded last.
#pragma once

#include <memory>
#include <string>

#include "graphics/Graphic.h"

namespace varnel {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Raises EInvalidGraphic "Unknown picture file extension (.%s)" for an unregistered
    // extension; a failing load keeps the previous graphic.
    void LoadFromFile(const std::string& fileName);
    TGraphic* Graphic() const { return graphic_.get(); }
    // The decode context every graphic it loads gets (borrowed; null: the default context).
    void SetDecodeContext(const TDecodeContext* context) { decodeContext_ = context; }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
    int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

private:
    void Changed();
    std::unique_ptr<TGraphic> graphic_;
    const TDecodeContext* decodeContext_ = nullptr;
};

}  // namespace varnel
