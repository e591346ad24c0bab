/*
 * Turns a picture size request between its text form and a group of radio buttons, spin boxes and
 * a check box. ShowValue parses a text and sets the controls; ControlsValue reads them back into a
 * text, and Value chooses between that and the text last shown. Edits in the controls run one
 * shared handler, which refreshes what is enabled and then emits Changed. An empty text stands for
 * no request in both directions.
 */
#include "app/SizeRequestEditor.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <optional>

#include "resize/ResizeGeometry.h"

namespace varnel {

namespace {

// What the sides and the percentage offer until a request gives them values.
constexpr int kShownWidth = 1920;
constexpr int kShownHeight = 1080;
constexpr double kShownPercent = 50;

// A percentage shown without trailing zeros: "50 %", "12.5 %".
class TPercentSpinBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // Formats with the fixed number of decimals first and then trims: with two decimals, 12.5 goes
    // from "12.50" to "12.5", and 50 from "50.00" through "50." to "50". The spin box adds the
    // suffix itself, so it is not part of this text.
    QString textFromValue(double value) const override {
        QString text = locale().toString(value, 'f', decimals());
        text.remove(locale().groupSeparator());
        const QString point = locale().decimalPoint();
        // Zeros are cut only behind a decimal point; without this test a text with no decimals,
        // such as "100", would shrink to "1".
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            if (text.endsWith(point)) text.chop(point.size());
        }
        return text;
    }
};

QSpinBox* MakeSideSpin(QWidget* parent, const QString& name, const QString& toolTip) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // 0 leaves the side free: the other alone sets the size.
    spin->setRange(0, kMaxResizeSide);
    // Qt shows this text in place of the number at the spin box's minimum, so it depends on the
    // range starting at 0; value() still returns 0.
    spin->setSpecialValueText(QStringLiteral("any"));
    spin->setToolTip(toolTip);
    return spin;
}

}  // namespace

TSizeRequestEditor::TSizeRequestEditor(QWidget* parent) : TOptionEditor(parent) {
    rbKeep_ = new QRadioButton(QStringLiteral("&Keep the size"), this);
    rbKeep_->setObjectName(QStringLiteral("rbResizeKeep"));
    rbFit_ = new QRadioButton(QStringLiteral("Fit &within"), this);
    rbFit_->setObjectName(QStringLiteral("rbResizeFit"));
    rbFit_->setToolTip(QStringLiteral("Makes each picture as large as fits in the box, keeping its proportions"));
    rbScale_ = new QRadioButton(QStringLiteral("Scale &by"), this);
    rbScale_->setObjectName(QStringLiteral("rbResizeScale"));
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* kind : {rbKeep_, rbFit_, rbScale_}) kinds->addButton(kind);
    speWidth_ = MakeSideSpin(this, QStringLiteral("speResizeWidth"),
                             QStringLiteral("The width in pixels; any: the height alone sets the size"));
    speHeight_ = MakeSideSpin(this, QStringLiteral("speResizeHeight"),
                              QStringLiteral("The height in pixels; any: the width alone sets the size"));
    speWidth_->setValue(kShownWidth);
    speHeight_->setValue(kShownHeight);
    spePercent_ = new TPercentSpinBox(this);
    spePercent_->setObjectName(QStringLiteral("speResizePercent"));
    spePercent_->setDecimals(2);
    // The lower bound is the smallest step two decimals can show, so a scale of 0 percent cannot
    // be entered.
    spePercent_->setRange(0.01, kMaxResizePercent);
    spePercent_->setSuffix(QStringLiteral(" %"));
    spePercent_->setValue(kShownPercent);
    chkOnlyShrink_ = new QCheckBox(QStringLiteral("Only s&hrink larger pictures"), this);
    chkOnlyShrink_->setObjectName(QStringLiteral("chkResizeOnlyShrink"));
    chkOnlyShrink_->setToolTip(QStringLiteral("Pictures that would grow keep their size"));
    rbKeep_->setChecked(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rbKeep_, 0, 0, 1, 2);
    layout->addWidget(rbFit_, 1, 0);
    auto* box = new QHBoxLayout;
    box->addWidget(speWidth_);
    box->addWidget(new QLabel(QStringLiteral("×"), this));
    box->addWidget(speHeight_);
    box->addWidget(new QLabel(QStringLiteral("pixels"), this));
    box->addStretch();
    layout->addLayout(box, 1, 1);
    layout->addWidget(rbScale_, 2, 0);
    auto* scale = new QHBoxLayout;
    scale->addWidget(spePercent_);
    scale->addStretch();
    layout->addLayout(scale, 2, 1);
    // Under the kinds' texts: it qualifies the two that resize.
    auto* shrink = new QHBoxLayout;
    shrink->addSpacing(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
    shrink->addWidget(chkOnlyShrink_);
    layout->addLayout(shrink, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);

    // Connected after the starting values are set, so building the editor emits no Changed. The
    // enabled states are updated first, so listeners find the controls consistent.
    const auto changed = [this] {
        UpdateEnabled();
        emit Changed();
    };
    // Switching kinds toggles two buttons, the one left and the one chosen, so the handler runs
    // twice for one click.
    for (QRadioButton* kind : {rbKeep_, rbFit_, rbScale_}) connect(kind, &QRadioButton::toggled, this, changed);
    for (QSpinBox* side : {speWidth_, speHeight_}) connect(side, &QSpinBox::valueChanged, this, changed);
    connect(spePercent_, &QDoubleSpinBox::valueChanged, this, changed);
    connect(chkOnlyShrink_, &QCheckBox::toggled, this, changed);
    // The starting values were set before the handler was connected, so the first update is made
    // by hand.
    UpdateEnabled();
}

// A text that does not parse is shown as no request and is not kept. Numbers belonging to a kind
// that is not chosen stay as they were, ready if the user switches to it.
void TSizeRequestEditor::ShowValue(const std::string& value) {
    const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(value);
    shownValue_ = geometry ? value : std::string();
    if (!geometry) {
        rbKeep_->setChecked(true);
        chkOnlyShrink_->setChecked(false);
    } else {
        if (geometry->Kind == TResizeGeometry::TKind::Percent) {
            rbScale_->setChecked(true);
            spePercent_->setValue(geometry->Percent);
        } else {
            rbFit_->setChecked(true);
            // The side the request leaves free is set to 0, which the box shows as "any": for
            // "x600" the width becomes 0 and the height 600.
            speWidth_->setValue(geometry->Kind == TResizeGeometry::TKind::Height ? 0 : geometry->Width);
            speHeight_->setValue(geometry->Kind == TResizeGeometry::TKind::Width ? 0 : geometry->Height);
        }
        chkOnlyShrink_->setChecked(geometry->OnlyShrink);
    }
    // Must come after all the controls are set, since it records what they make of the shown value
    // for Value to compare with.
    controlsValueShown_ = ControlsValue();
    UpdateEnabled();
}

// Compares texts rather than tracking edits. A shown 33.333 percent is held by the spin box as
// 33.33; while the controls still yield that same text, the original comes back whole, also after
// an edit that was undone.
std::string TSizeRequestEditor::Value() const {
    const std::string value = ControlsValue();
    return value == controlsValueShown_ ? shownValue_ : value;
}

std::string TSizeRequestEditor::ControlsValue() const {
    TResizeGeometry geometry;
    if (rbScale_->isChecked()) {
        geometry.Kind = TResizeGeometry::TKind::Percent;
        geometry.Percent = spePercent_->value();
    } else if (rbFit_->isChecked()) {
        geometry.Width = speWidth_->value();
        geometry.Height = speHeight_->value();
        // A box with no side given asks for nothing.
        if (geometry.Width == 0 && geometry.Height == 0) return {};
        // A 0 on one side selects the kind that fixes the other: 800 and 0 give Width, 0 and 600
        // give Height, 800 and 600 give Box. Both being 0 has already returned above.
        geometry.Kind = geometry.Height == 0  ? TResizeGeometry::TKind::Width
                        : geometry.Width == 0 ? TResizeGeometry::TKind::Height
                                              : TResizeGeometry::TKind::Box;
    } else {
        return {};
    }
    geometry.OnlyShrink = chkOnlyShrink_->isChecked();
    return geometry.Text();
}

void TSizeRequestEditor::UpdateEnabled() {
    speWidth_->setEnabled(rbFit_->isChecked());
    speHeight_->setEnabled(rbFit_->isChecked());
    spePercent_->setEnabled(rbScale_->isChecked());
    // Disabling leaves the check mark in place, but with the size kept ControlsValue returns
    // before reading it.
    chkOnlyShrink_->setEnabled(!rbKeep_->isChecked());
    // The page's access key for the size goes to the kind chosen.
    QRadioButton* chosen = rbScale_->isChecked() ? rbScale_ : rbFit_->isChecked() ? rbFit_ : rbKeep_;
    setFocusProxy(chosen);
}

}  // namespace varnel
