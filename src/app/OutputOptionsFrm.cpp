#include "app/OutputOptionsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/DesignFont.h"
#include "app/run/ConvertRun.h"

namespace varnel {

namespace {

QFormLayout* MakeForm(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The control of an option, named after its settings key: "cmbGIFPalette", "speJPEGQuality",
// "chkJPEGProgressive".
QWidget* MakeControl(QWidget* page, const TOptionDescriptor& option) {
    QWidget* control = nullptr;
    QString prefix;
    switch (option.Kind) {
        case TOptionKind::Choice: {
            auto* combo = new QComboBox(page);
            for (const TOptionChoice& choice : option.Choices) combo->addItem(Text(choice.Caption), Text(choice.Word));
            control = combo;
            prefix = QStringLiteral("cmb");
            break;
        }
        case TOptionKind::Integer: {
            auto* spin = new QSpinBox(page);
            spin->setRange(static_cast<int>(option.Minimum), static_cast<int>(option.Maximum));
            control = spin;
            prefix = QStringLiteral("spe");
            break;
        }
        case TOptionKind::Number: {
            auto* spin = new QDoubleSpinBox(page);
            spin->setRange(option.Minimum, option.Maximum);
            spin->setDecimals(1);
            spin->setSingleStep(0.1);
            control = spin;
            prefix = QStringLiteral("spe");
            break;
        }
        case TOptionKind::Flag:
            control = new QCheckBox(Text(option.Caption), page);
            prefix = QStringLiteral("chk");
            break;
        case TOptionKind::Color:
        case TOptionKind::Text:
            control = new QLineEdit(page);
            prefix = QStringLiteral("edt");
            break;
    }
    control->setObjectName(prefix + Text(option.SettingsKey));
    if (!option.ToolTip.empty()) control->setToolTip(Text(option.ToolTip));
    return control;
}

}  // namespace

TfrmOutputOptions::TfrmOutputOptions(int formatIndex, const TFormatOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    const std::vector<const TFormatDescriptor*> formats = DestinationFormats();
    formatIndex_ = std::clamp(formatIndex, 0, static_cast<int>(formats.size()) - 1);
    const TFormatDescriptor& shown = *formats[static_cast<size_t>(formatIndex_)];
    setObjectName(QStringLiteral("frmOutputOptions"));
    setWindowTitle(Text((shown.OptionsPageTitle.empty() ? shown.Name : shown.OptionsPageTitle) + " options"));
    setFont(DesignFont(8));

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pgsFormats"));
    // Every format has its page, so that the pages stand in the destination table's order; only
    // the shown one has controls.
    for (const TFormatDescriptor* format : formats) {
        auto* page = new QWidget(pages_);
        pages_->addWidget(page);
        if (format != &shown) continue;
        if (format->Options.empty()) {
            auto* noOptions = new QLabel(Text(format->Name + " images are written as they are: there are no options."), page);
            noOptions->setObjectName(QStringLiteral("lblNoOptions"));
            noOptions->setWordWrap(true);
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(noOptions);
            layout->addStretch();
            continue;
        }
        QFormLayout* form = MakeForm(page);
        for (const TOptionDescriptor& option : format->Options) {
            QWidget* control = MakeControl(page, option);
            QCheckBox* optionalSwitch = nullptr;
            if (option.Kind == TOptionKind::Flag) {
                form->addRow(control);
            } else if (option.Optional) {
                optionalSwitch = new QCheckBox(Text(option.Caption), page);
                optionalSwitch->setObjectName(QStringLiteral("chk") + Text(option.SettingsKey));
                connect(optionalSwitch, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
                form->addRow(optionalSwitch, control);
            } else {
                form->addRow(Text(option.Caption), control);
            }
            controls_.push_back({&option, control, optionalSwitch});
        }
    }
    for (const TControl& control : controls_)
        if (auto* combo = qobject_cast<QComboBox*>(control.Widget))
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
    pages_->setCurrentIndex(formatIndex_);
    // Only the shown page decides the dialog's size.
    for (int i = 0; i < pages_->count(); ++i)
        if (i != formatIndex_) pages_->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    btnDefaults_ = new QPushButton(QStringLiteral("De&faults"), this);
    btnDefaults_->setObjectName(QStringLiteral("btnDefaults"));
    btnDefaults_->setToolTip(QStringLiteral("Puts these options back as they are at first"));
    btnDefaults_->setEnabled(!shown.Options.empty());
    btnOK_ = new QPushButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnDefaults_, &QPushButton::clicked, this, &TfrmOutputOptions::btnDefaultsClick);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefaults_);
    buttons->addStretch();
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ShowOptions(options_);
}

void TfrmOutputOptions::ShowOptions(const TFormatOptions& options) {
    for (const TControl& control : controls_) {
        const std::string value = options.Text(*control.Option);
        if (control.Switch != nullptr) {
            // Without a value, the number offered is the largest.
            control.Switch->setChecked(!value.empty());
            static_cast<QSpinBox*>(control.Widget)
                ->setValue(value.empty() ? static_cast<int>(control.Option->Maximum) : options.Integer(*control.Option));
            continue;
        }
        if (auto* combo = qobject_cast<QComboBox*>(control.Widget))
            combo->setCurrentIndex(combo->findData(Text(value)));
        else if (auto* spin = qobject_cast<QSpinBox*>(control.Widget))
            spin->setValue(options.Integer(*control.Option));
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(control.Widget))
            real->setValue(options.Number(*control.Option));
        else if (auto* check = qobject_cast<QCheckBox*>(control.Widget))
            check->setChecked(options.Flag(*control.Option));
        else if (auto* edit = qobject_cast<QLineEdit*>(control.Widget))
            edit->setText(Text(value));
    }
    UpdateEnabled();
}

std::string TfrmOutputOptions::ShownValue(const TControl& control) const {
    if (control.Switch != nullptr && !control.Switch->isChecked()) return {};
    if (auto* combo = qobject_cast<QComboBox*>(control.Widget)) return combo->currentData().toString().toStdString();
    if (auto* spin = qobject_cast<QSpinBox*>(control.Widget)) return std::to_string(spin->value());
    if (auto* real = qobject_cast<QDoubleSpinBox*>(control.Widget))
        return control.Option->Canonical(QString::number(real->value(), 'g', 6).toStdString()).value_or(control.Option->Default);
    if (auto* check = qobject_cast<QCheckBox*>(control.Widget)) return check->isChecked() ? "true" : "false";
    // A colour that is no colour keeps the value the dialog was given.
    if (auto* edit = qobject_cast<QLineEdit*>(control.Widget))
        return control.Option->Canonical(edit->text().trimmed().toStdString()).value_or(options_.Text(*control.Option));
    return {};
}

void TfrmOutputOptions::UpdateEnabled() {
    for (const TControl& control : controls_) {
        const TOptionDescriptor& option = *control.Option;
        if (control.Switch != nullptr) control.Widget->setEnabled(control.Switch->isChecked());
        if (option.EnabledWithOption.empty()) continue;
        for (const TControl& other : controls_)
            if (other.Option->Name == option.EnabledWithOption) {
                const std::string value = ShownValue(other);
                control.Widget->setEnabled(std::find(option.EnabledWithValues.begin(), option.EnabledWithValues.end(),
                                                     value) != option.EnabledWithValues.end());
            }
    }
}

TFormatOptions TfrmOutputOptions::Options() const {
    TFormatOptions options = options_;
    for (const TControl& control : controls_) {
        const std::string value = ShownValue(control);
        // A value the controls only show again is left as it was given, set or not; a default
        // chosen is no choice of the user's.
        if (value == options_.Text(*control.Option)) continue;
        if (value == control.Option->Default)
            options.Unset(control.Option->Name);
        else
            options.Set(control.Option->Name, value);
    }
    return options;
}

void TfrmOutputOptions::btnDefaultsClick() {
    TFormatOptions shown = Options();
    for (const TControl& control : controls_) shown.Unset(control.Option->Name);
    ShowOptions(shown);
}

}  // namespace varnel
