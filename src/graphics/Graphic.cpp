/*
 * Supplies the default behaviour that graphic classes inherit, built on a few virtual methods they
 * override. File loading and saving reduce to the stream methods, and comparison to saved bytes.
 * Assignment is tried from the destination first, then handed to the source, whose default refusal
 * throws.
 */
#include "graphics/Graphic.h"

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/SafeFileWriter.h"

namespace varnel {

const TGraphicClass& TGraphic::StaticClass() {
    static const TGraphicClass descriptor{"TGraphic", nullptr, nullptr};
    return descriptor;
}

void TGraphic::ConversionError(const TGraphic* source, const TGraphic& dest) {
    throw EConvertError(Format(SCannotAssign, source != nullptr ? source->ClassName() : "nil", dest.ClassName()));
}

void TGraphic::AssignTo(TGraphic& dest) { ConversionError(this, dest); }

void TGraphic::Assign(TGraphic* source) {
    // ConversionError never returns, so a null source does not reach the call below.
    if (source == nullptr) ConversionError(nullptr, *this);
    source->AssignTo(*this);
}

void TGraphic::Changed(void*) {
    // Set before the handler runs, so OnChange sees Modified() true and may clear it.
    modified_ = true;
    if (OnChange) OnChange(this);
}

bool TGraphic::Equals(TGraphic& other) {
    if (Empty() || other.Empty()) return Empty() && other.Empty();
    // Descriptors are compared by address, so each class must have exactly one.
    if (&ClassType() != &other.ClassType()) return false;
    TMemoryStream mine, theirs;
    SaveToStream(mine);
    other.SaveToStream(theirs);
    return mine.Bytes() == theirs.Bytes();
}

HPALETTE TGraphic::Palette() { return nullptr; }

void TGraphic::SetPalette(HPALETTE) {}

void TGraphic::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    Changed(this);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TSafeFileWriter writer(fileName);
    SaveToStream(writer.Stream());
    // Skipped when SaveToStream throws, which leaves the destination file unreplaced.
    writer.Commit();
}

void TGraphic::Progress(void* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg) {
    // A stopped run gives up here, between the steps that the notifications mark.
    if (DecodeContext().StopRequested()) throw EDecodeStopped(SDecodeStopped);
    // Stop checks come before the handler test, so they work without OnProgress.
    PollStop();
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

}  // namespace varnel
