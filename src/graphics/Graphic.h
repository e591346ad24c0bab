// TGraphic, the abstract graphic every image format derives from: stream and file load and
// save, Assign/AssignTo, size, palette, transparency, drawing, change and progress
// notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/GraphicClass.h"
#include "image/DecodeContext.h"
#include "platform/Canvas.h"
#include "platform/Palette.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace varnel {

enum class TProgressStage { psStarting, psRunning, psEnding };

using TNotifyEvent = std::function<void(void* sender)>;
using TProgressEvent = std::function<void(void* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;

class TGraphic : public IDrawable {
public:
    TGraphic() = default;
    ~TGraphic() override = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    static const TGraphicClass& StaticClass();
    virtual const TGraphicClass& ClassType() const = 0;
    const char* ClassName() const { return ClassType().Name; }
    bool InheritsFrom(const TGraphicClass& base) const { return ClassType().InheritsFrom(base); }

    // Refuses: raises EConvertError "Cannot assign a <this class> to a <dest class>".
    virtual void AssignTo(TGraphic& dest);
    // No source: EConvertError with the source name "nil"; otherwise source->AssignTo(*this).
    virtual void Assign(TGraphic* source);
    // Sets the modified flag and calls OnChange.
    virtual void Changed(void* sender);
    // Both empty: equal; one empty: not; else the same class and identical saved bytes.
    virtual bool Equals(TGraphic& other);
    virtual bool Empty() const = 0;
    int32_t Width() const override = 0;
    int32_t Height() const override = 0;
    virtual void SetWidth(int32_t value) = 0;
    virtual void SetHeight(int32_t value) = 0;
    // The graphic's palette, owned by the graphic; null when it has none.
    virtual HPALETTE Palette();
    // Takes a copy of the palette's entries; ignored by TGraphic itself.
    virtual void SetPalette(HPALETTE palette);
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    void Draw(TCanvas& canvas, const TRect& rect) override = 0;

    // Opens the file for reading and loads it through LoadFromStream.
    void LoadFromFile(const std::string& fileName);
    // Saves through SaveToStream into a temporary file beside the destination, which replaces
    // the destination only when the whole save succeeded.
    void SaveToFile(const std::string& fileName);
    // Reads the image from the stream's position to its end.
    virtual void LoadFromStream(TStream& stream) = 0;
    // Writes the file form of the image at the stream's position.
    virtual void SaveToStream(TStream& stream) = 0;

    void Progress(void* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                  const std::string& msg);

    // The limits, warning sink and display depth of this graphic's decodes (borrowed; it must
    // outlive the loads it is used for). Unset: the default context.
    void SetDecodeContext(const TDecodeContext* context) { decodeContext_ = context; }
    const TDecodeContext& DecodeContext() const {
        return decodeContext_ != nullptr ? *decodeContext_ : TDecodeContext::Default();
    }

    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    // Raises the conversion error for this pair of classes.
    [[noreturn]] static void ConversionError(const TGraphic* source, const TGraphic& dest);

private:
    const TDecodeContext* decodeContext_ = nullptr;
    bool modified_ = false;
    bool transparent_ = false;
    bool paletteModified_ = false;
};

}  // namespace varnel
