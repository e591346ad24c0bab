// TfrmOutputOptions, the dialog behind the main window's "Options..." button: tabs of options
// generated from their descriptors (the chosen destination format's first, then one per page
// of the conversion's own steps), an Output tab (where outputs go, what happens to existing
// ones), the presets over all of them, a Defaults button, OK and Cancel.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <functional>
#include <vector>

#include "app/run/OutputPlace.h"
#include "app/run/Presets.h"
#include "image/FormatDescriptor.h"

namespace varnel {

class TfrmOutputOptions : public QDialog {
    Q_OBJECT

public:
    // formatIndex: the destination table's row whose page is shown first.
    TfrmOutputOptions(int formatIndex, const TFormatOptions& options, const TOutputPlace& place = {},
                      std::vector<TPreset> userPresets = {}, QWidget* parent = nullptr);

    // The options as the controls show them; the formats not shown keep what they were given.
    TFormatOptions Options() const;
    TOutputPlace Place() const;
    // The destination row, which a preset may have changed.
    int FormatIndex() const { return formatIndex_; }
    const std::vector<TPreset>& UserPresets() const { return userPresets_; }

    // Puts the shown options back to their defaults: the format's, the steps', the Output tab's.
    void btnDefaultsClick();
    // Shows a preset's values, by its place in the preset list (0: none chosen).
    void cmbPresetChange(int index);
    // Saves what the controls show as a preset of the user's, under a name asked for.
    void btnSavePresetClick();
    void btnRenamePresetClick();
    void btnDeletePresetClick();

    // Asks for a preset's name, starting from the given one; empty when cancelled. A dialog box
    // unless replaced (by tests).
    std::function<std::string(const std::string& suggested)> AskPresetName;

private:
    // One option's control on a page.
    struct TControl {
        const TOptionDescriptor* Option;
        QWidget* Widget;
        // For an optional number: the check box that gives it a value at all.
        QCheckBox* Switch = nullptr;
        // On the format's page, which a preset of another format builds again.
        bool OnFormatPage = false;
    };

    void FillFormatPage();
    void FillPage(QWidget* page, const std::vector<TOptionDescriptor>& options, bool formatPage);
    QWidget* MakeOutputPage();
    void ShowOptions(const TFormatOptions& options);
    void ShowPlace(const TOutputPlace& place);
    std::string ShownValue(const TControl& control) const;
    // An option that means something only with some values of another is enabled with them.
    void UpdateEnabled();
    void FillPresetList(const std::string& chosen);
    // The user's preset chosen in the list, or null.
    TPreset* ChosenUserPreset();
    void btnBrowseClick();

    int formatIndex_;
    TFormatOptions options_;
    TOutputPlace place_;
    std::vector<TPreset> userPresets_;
    std::vector<TControl> controls_;
    QComboBox* cmbPreset_;
    QPushButton* btnSavePreset_;
    QPushButton* btnRenamePreset_;
    QPushButton* btnDeletePreset_;
    QTabWidget* tabPages_;
    QStackedWidget* pages_;
    QRadioButton* rbNextToPicture_;
    QRadioButton* rbIntoFolder_;
    QLineEdit* edtOutputFolder_;
    QPushButton* btnBrowse_;
    QComboBox* cmbExisting_;
    QPushButton* btnDefaults_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace varnel
