// TOptionEditor, a control of its own for an option whose value has a form of its own (a size
// request), made of several plain controls that read and write the option's one text value;
// MakeOptionEditor gives the editor an option has, if any.
#pragma once

#include <QWidget>
#include <string>

#include "image/FormatOptions.h"

namespace varnel {

class TOptionEditor : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Shows a value in the option's canonical text; one that is no value of the option shows as
    // its default.
    virtual void ShowValue(const std::string& value) = 0;
    // The value the controls show, in the option's canonical text; a value they could show
    // only nearly is given back whole until they are changed.
    virtual std::string Value() const = 0;

signals:
    // Any of the controls changed.
    void Changed();
};

// The editor of an option that has one, named after its settings key ("edtResize"); null for
// an option shown by a control of its kind.
TOptionEditor* MakeOptionEditor(QWidget* parent, const TOptionDescriptor& option);

}  // namespace varnel
