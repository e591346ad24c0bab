// TSizeRequestEditor, the Size page's control of the size request: keep the size, fit within
// a width and a height (either may be any), or scale by a percentage, and whether to only
// shrink; it reads and writes the request in the words --resize takes ("800x600>", "x600").
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>

#include "app/OptionEditor.h"

namespace varnel {

class TSizeRequestEditor : public TOptionEditor {
    Q_OBJECT

public:
    explicit TSizeRequestEditor(QWidget* parent = nullptr);

    void ShowValue(const std::string& value) override;
    std::string Value() const override;

private:
    // The request the controls make, "" for none.
    std::string ControlsValue() const;
    void UpdateEnabled();

    QRadioButton* rbKeep_;
    QRadioButton* rbFit_;
    QRadioButton* rbScale_;
    QSpinBox* speWidth_;
    QSpinBox* speHeight_;
    QDoubleSpinBox* spePercent_;
    QCheckBox* chkOnlyShrink_;
    // The value last shown and what the controls made of it: a value they show only nearly
    // (a percentage finer than theirs) is given back whole until they are changed.
    std::string shownValue_;
    std::string controlsValueShown_;
};

}  // namespace varnel
