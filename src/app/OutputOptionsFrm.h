// TfrmOutputOptions, the small dialog behind the main window's "Options..." button: the options
// of the chosen destination format (GIF palette, colors and dithering; JPEG quality and
// progressive form; PNG compression level, palette colors and dithering; none for BMP), a
// Defaults button, OK and Cancel.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "app/run/OutputOptions.h"

namespace varnel {

class TfrmOutputOptions : public QDialog {
    Q_OBJECT

public:
    // formatIndex: the destination table's row whose page is shown (BMP, JPEG, PNG, GIF).
    TfrmOutputOptions(int formatIndex, const TOutputOptions& options, QWidget* parent = nullptr);

    // The options as the controls show them; the formats not shown keep what they were given.
    TOutputOptions Options() const;
    // Puts the shown format's controls back to its defaults.
    void btnDefaultsClick();

private:
    void ShowOptions(const TOutputOptions& options);
    // The colour counts only mean something for the optimized palettes and a palette PNG.
    void UpdateColorsEnabled();

    int formatIndex_;
    TOutputOptions options_;
    QStackedWidget* pages_;
    QComboBox* cmbGIFPalette_;
    QSpinBox* speGIFColors_;
    QComboBox* cmbGIFDither_;
    QSpinBox* speJPEGQuality_;
    QCheckBox* chkJPEGProgressive_;
    QSpinBox* spePNGLevel_;
    QCheckBox* chkPNGPalette_;
    QSpinBox* spePNGColors_;
    QComboBox* cmbPNGDither_;
    QPushButton* btnDefaults_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace varnel
