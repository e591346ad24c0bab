// TfrmOutputOptions, the small dialog behind the main window's "Options..." button: the options
// of the chosen destination format, one control per option its descriptor declares (none for
// BMP), a Defaults button, OK and Cancel.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <vector>

#include "image/FormatDescriptor.h"

namespace varnel {

class TfrmOutputOptions : public QDialog {
    Q_OBJECT

public:
    // formatIndex: the destination table's row whose page is shown.
    TfrmOutputOptions(int formatIndex, const TFormatOptions& options, QWidget* parent = nullptr);

    // The options as the controls show them; the formats not shown keep what they were given.
    TFormatOptions Options() const;
    // Puts the shown format's controls back to its defaults.
    void btnDefaultsClick();

private:
    // One option's control on the shown page.
    struct TControl {
        const TOptionDescriptor* Option;
        QWidget* Widget;
        // For an optional number: the check box that gives it a value at all.
        QCheckBox* Switch = nullptr;
    };

    void ShowOptions(const TFormatOptions& options);
    std::string ShownValue(const TControl& control) const;
    // An option that means something only with some values of another is enabled with them.
    void UpdateEnabled();

    int formatIndex_;
    TFormatOptions options_;
    std::vector<TControl> controls_;
    QStackedWidget* pages_;
    QPushButton* btnDefaults_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace varnel
