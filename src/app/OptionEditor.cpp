/*
 * Makes the size editor when the option's name is that of the resize option and names it by
 * settings key; others get null.
 */
#include "app/OptionEditor.h"

#include "app/SizeRequestEditor.h"
#include "resize/SizeOptions.h"

namespace varnel {

TOptionEditor* MakeOptionEditor(QWidget* parent, const TOptionDescriptor& option) {
    TOptionEditor* editor = nullptr;
    if (option.Name == ResizeOption().Name) editor = new TSizeRequestEditor(parent);
    if (editor != nullptr) editor->setObjectName(QStringLiteral("edt") + QString::fromStdString(option.SettingsKey));
    return editor;
}

}  // namespace varnel
