/*
 * Builds the options dialog from tables of option descriptors and turns what its controls show
 * back into options, an output place and presets. FillPage makes the controls and records them in
 * controls_, the list that showing, reading and enabling all walk. options_ is the baseline:
 * Options copies it and changes only what the controls show differently, so the controls have to
 * be filled before they are read. Choosing a preset replaces that baseline and may rebuild the
 * format page, while the defaults button changes only what is shown. Saving, renaming and deleting
 * edit userPresets_ and then refill the preset list.
 */
#include "app/OutputOptionsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/DesignFont.h"
#include "app/OptionEditor.h"
#include "app/run/ConvertRun.h"
#include "app/run/DestinationWords.h"
#include "app/run/FormatUnits.h"

namespace varnel {

namespace {

QFormLayout* MakeForm(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    // Fields keep their own width, so a spin box is not stretched across a page made wide by some
    // other control.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The control of an option, named after its settings key: "cmbGIFPalette", "speJPEGQuality",
// "chkJPEGProgressive".
QWidget* MakeControl(QWidget* page, const TOptionDescriptor& option) {
    // An editor of its own brings its own tooltips: the option's speaks of the words it takes.
    if (TOptionEditor* editor = MakeOptionEditor(page, option)) return editor;
    QWidget* control = nullptr;
    QString prefix;
    switch (option.Kind) {
        case TOptionKind::Choice: {
            auto* combo = new QComboBox(page);
            // The caption is what the user sees and the word is the item's data; values are found
            // and read back by the word, so captions can change without touching stored options.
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
            // The box carries the caption itself, which is why FillPage adds it as a row without a
            // label.
            control = new QCheckBox(Text(option.Caption), page);
            prefix = QStringLiteral("chk");
            break;
        case TOptionKind::Color:
        case TOptionKind::Text: {
            auto* edit = new QLineEdit(page);
            // An empty field keeps the default; the words it takes show until something is typed.
            if (!option.TextForm.empty()) {
                edit->setPlaceholderText(Text("Empty: as it is; or " + option.TextForm));
                // Widens the field to the whole hint plus 16 pixels to spare, so that its end is
                // not cut off.
                edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 16);
            }
            control = edit;
            prefix = QStringLiteral("edt");
            break;
        }
    }
    // Every kind has to set control in the switch above, since it is used here without a check; a
    // new kind needs a case of its own.
    control->setObjectName(prefix + Text(option.SettingsKey));
    if (!option.ToolTip.empty()) control->setToolTip(Text(option.ToolTip));
    return control;
}

}  // namespace

TfrmOutputOptions::TfrmOutputOptions(int formatIndex, const TFormatOptions& options, const TOutputPlace& place,
                                     std::vector<TPreset> userPresets, QWidget* parent)
    : QDialog(parent), options_(options), place_(place), userPresets_(std::move(userPresets)) {
    const std::vector<const TFormatDescriptor*> formats = DestinationFormats();
    // An index outside the table is moved to its nearest end: with 12 formats, -1 becomes 0 and 99
    // becomes 11. The table has to hold at least one format, as the next line reads an entry.
    formatIndex_ = std::clamp(formatIndex, 0, static_cast<int>(formats.size()) - 1);
    const TFormatDescriptor& shown = *formats[static_cast<size_t>(formatIndex_)];
    setObjectName(QStringLiteral("frmOutputOptions"));
    setWindowTitle(Text((shown.OptionsPageTitle.empty() ? shown.Name : shown.OptionsPageTitle) + " options"));
    setFont(DesignFont(8));
    // Cancelling and entering nothing but spaces both come out as an empty name, which the callers
    // take as no name given and then change nothing.
    AskPresetName = [this](const std::string& suggested) {
        bool given = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Preset"), QStringLiteral("&Name of the preset:"),
                                                   QLineEdit::Normal, Text(suggested), &given);
        return given ? name.trimmed().toStdString() : std::string();
    };

    auto* presetLabel = new QLabel(QStringLiteral("P&reset:"), this);
    cmbPreset_ = new QComboBox(this);
    cmbPreset_->setObjectName(QStringLiteral("cmbPreset"));
    cmbPreset_->setToolTip(QStringLiteral("Named settings over every page: the format, its options, the size, "
                                          "the photo handling and where outputs go"));
    cmbPreset_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    presetLabel->setBuddy(cmbPreset_);
    btnSavePreset_ = new QPushButton(QStringLiteral("&Save as..."), this);
    btnSavePreset_->setObjectName(QStringLiteral("btnSavePreset"));
    btnSavePreset_->setToolTip(QStringLiteral("Keeps what these pages show as a preset of your own"));
    btnRenamePreset_ = new QPushButton(QStringLiteral("Re&name..."), this);
    btnRenamePreset_->setObjectName(QStringLiteral("btnRenamePreset"));
    btnDeletePreset_ = new QPushButton(QStringLiteral("Dele&te"), this);
    btnDeletePreset_->setObjectName(QStringLiteral("btnDeletePreset"));

    tabPages_ = new QTabWidget(this);
    tabPages_->setObjectName(QStringLiteral("tabPages"));
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("pgsFormats"));
    // Every format has its page, so that the pages stand in the destination table's order; only
    // the shown one has controls.
    for (size_t i = 0; i < formats.size(); ++i) pages_->addWidget(new QWidget(pages_));
    auto* formatTab = new QWidget;
    auto* formatLayout = new QVBoxLayout(formatTab);
    formatLayout->addWidget(pages_);
    tabPages_->addTab(formatTab, Text(shown.OptionsPageTitle.empty() ? shown.Name : shown.OptionsPageTitle));
    // Needs pages_ filled and the format tab already added, since it picks a page by index and
    // sets the text of tab 0.
    FillFormatPage();
    for (const TOptionPage& step : ProgramOptionPages()) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("pg") + Text(step.Title));
        auto* pageLayout = new QVBoxLayout(page);
        auto* inner = new QWidget(page);
        pageLayout->addWidget(inner);
        pageLayout->addStretch();
        // These controls are marked as not on the format page, so they and their values outlast a
        // change of format.
        FillPage(inner, step.Options, false);
        if (!step.Note.empty()) {
            auto* note = new QLabel(Text(step.Note), page);
            note->setObjectName(QStringLiteral("lblNote") + Text(step.Title));
            note->setWordWrap(true);
            pageLayout->addWidget(note);
        }
        tabPages_->addTab(page, Text(step.Title));
    }
    tabPages_->addTab(MakeOutputPage(), QStringLiteral("Output"));

    btnDefaults_ = new QPushButton(QStringLiteral("De&faults"), this);
    btnDefaults_->setObjectName(QStringLiteral("btnDefaults"));
    btnDefaults_->setToolTip(QStringLiteral("Puts these options back as they are at first"));
    btnOK_ = new QPushButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnDefaults_, &QPushButton::clicked, this, &TfrmOutputOptions::btnDefaultsClick);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // activated is emitted only when the user picks an entry. FillPresetList clears the box and
    // sets its row by program, which with currentIndexChanged would come back into
    // cmbPresetChange.
    connect(cmbPreset_, &QComboBox::activated, this, &TfrmOutputOptions::cmbPresetChange);
    connect(btnSavePreset_, &QPushButton::clicked, this, &TfrmOutputOptions::btnSavePresetClick);
    connect(btnRenamePreset_, &QPushButton::clicked, this, &TfrmOutputOptions::btnRenamePresetClick);
    connect(btnDeletePreset_, &QPushButton::clicked, this, &TfrmOutputOptions::btnDeletePresetClick);

    auto* presets = new QHBoxLayout;
    presets->addWidget(presetLabel);
    presets->addWidget(cmbPreset_, 1);
    presets->addWidget(btnSavePreset_);
    presets->addWidget(btnRenamePreset_);
    presets->addWidget(btnDeletePreset_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefaults_);
    buttons->addStretch();
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addLayout(presets);
    layout->addWidget(tabPages_);
    layout->addLayout(buttons);
    // The dialog keeps to its layout's size hint: the user cannot resize it, and it grows or
    // shrinks by itself when a preset brings another format's page.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Filling comes last, when all the controls exist. FillPresetList also sets the Rename and
    // Delete buttons, and ShowOptions walks the finished controls_.
    FillPresetList({});
    ShowOptions(options_);
    ShowPlace(place_);
}

// Empties all the format pages and builds the controls of the one at formatIndex_. It leaves the
// new controls at their initial state, so ShowOptions has to follow.
void TfrmOutputOptions::FillFormatPage() {
    const std::vector<const TFormatDescriptor*> formats = DestinationFormats();
    const TFormatDescriptor& shown = *formats[static_cast<size_t>(formatIndex_)];
    // The records go before the widgets they point to; otherwise controls_ would hold pointers to
    // deleted controls.
    std::erase_if(controls_, [](const TControl& control) { return control.OnFormatPage; });
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget* page = pages_->widget(i);
        // Only the shown page decides the dialog's size.
        page->setSizePolicy(i == formatIndex_ ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            i == formatIndex_ ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // A widget takes a new layout only once its old one is gone. Deleting a layout does not
        // delete the widgets it arranged, so the children are deleted separately.
        delete page->layout();
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    }
    QWidget* page = pages_->widget(formatIndex_);
    if (shown.Options.empty()) {
        auto* noOptions = new QLabel(Text(shown.Name + " images are written as they are: there are no options."), page);
        noOptions->setObjectName(QStringLiteral("lblNoOptions"));
        noOptions->setWordWrap(true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(noOptions);
        layout->addStretch();
    } else {
        FillPage(page, shown.Options, true);
    }
    pages_->setCurrentIndex(formatIndex_);
    tabPages_->setTabText(0, Text(shown.OptionsPageTitle.empty() ? shown.Name : shown.OptionsPageTitle));
}

// Adds one row per option and records its control. The records keep the address of each
// descriptor, so the vector passed in has to outlive them; a temporary copy would not do.
void TfrmOutputOptions::FillPage(QWidget* page, const std::vector<TOptionDescriptor>& options, bool formatPage) {
    QFormLayout* form = MakeForm(page);
    for (const TOptionDescriptor& option : options) {
        QWidget* control = MakeControl(page, option);
        QCheckBox* optionalSwitch = nullptr;
        if (option.Kind == TOptionKind::Flag) {
            form->addRow(control);
        } else if (option.Optional) {
            // The check box stands in the label's place and says whether the option has a value at
            // all. It is named "chk" plus the settings key, beside the control's own prefix with
            // the same key.
            optionalSwitch = new QCheckBox(Text(option.Caption), page);
            optionalSwitch->setObjectName(QStringLiteral("chk") + Text(option.SettingsKey));
            connect(optionalSwitch, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
            form->addRow(optionalSwitch, control);
        } else {
            form->addRow(Text(option.Caption), control);
        }
        // Another option may depend on this one's value, so a change here works out again which
        // controls are enabled.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
        if (auto* editor = qobject_cast<TOptionEditor*>(control))
            connect(editor, &TOptionEditor::Changed, this, [this] { UpdateEnabled(); });
        controls_.push_back({&option, control, optionalSwitch, formatPage});
    }
}

QWidget* TfrmOutputOptions::MakeOutputPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pgOutput"));
    rbNextToPicture_ = new QRadioButton(QStringLiteral("Next to each &picture"), page);
    rbNextToPicture_->setObjectName(QStringLiteral("rbNextToPicture"));
    rbIntoFolder_ = new QRadioButton(QStringLiteral("In&to this folder:"), page);
    rbIntoFolder_->setObjectName(QStringLiteral("rbIntoFolder"));
    rbIntoFolder_->setToolTip(QStringLiteral("The folders under a dropped folder are made again inside it"));
    edtOutputFolder_ = new QLineEdit(page);
    edtOutputFolder_->setObjectName(QStringLiteral("edtOutputFolder"));
    edtOutputFolder_->setMinimumWidth(220);
    btnBrowse_ = new QPushButton(QStringLiteral("&Browse..."), page);
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    cmbExisting_ = new QComboBox(page);
    cmbExisting_->setObjectName(QStringLiteral("cmbExisting"));
    // The data words have to be those that ExistingWord and ExistingOfWord use: ShowPlace finds
    // the row by word and Place converts the word back.
    cmbExisting_->addItem(QStringLiteral("Ask"), QStringLiteral("ask"));
    cmbExisting_->addItem(QStringLiteral("Skip the picture"), QStringLiteral("skip"));
    cmbExisting_->addItem(QStringLiteral("Replace it"), QStringLiteral("replace"));
    auto* existingLabel = new QLabel(QStringLiteral("When an output e&xists:"), page);
    existingLabel->setBuddy(cmbExisting_);
    // The folder field and its button follow this radio button alone; the other one needs no
    // handler, as the two exclude each other within the page.
    connect(rbIntoFolder_, &QRadioButton::toggled, this, [this](bool into) {
        edtOutputFolder_->setEnabled(into);
        btnBrowse_->setEnabled(into);
    });
    connect(btnBrowse_, &QPushButton::clicked, this, &TfrmOutputOptions::btnBrowseClick);

    auto* folderRow = new QHBoxLayout;
    folderRow->addSpacing(20);
    folderRow->addWidget(edtOutputFolder_, 1);
    folderRow->addWidget(btnBrowse_);
    auto* existingRow = new QHBoxLayout;
    existingRow->addWidget(existingLabel);
    existingRow->addWidget(cmbExisting_);
    existingRow->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Save the converted pictures:"), page));
    layout->addWidget(rbNextToPicture_);
    layout->addWidget(rbIntoFolder_);
    layout->addLayout(folderRow);
    layout->addSpacing(8);
    layout->addLayout(existingRow);
    layout->addStretch();
    return page;
}

void TfrmOutputOptions::btnBrowseClick() {
    // The chooser starts from the folder in the field and returns an empty text when cancelled,
    // which leaves the field as it was.
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Output folder"), edtOutputFolder_->text());
    if (!folder.isEmpty()) edtOutputFolder_->setText(folder);
}

void TfrmOutputOptions::ShowPlace(const TOutputPlace& place) {
    (place.Folder.empty() ? rbNextToPicture_ : rbIntoFolder_)->setChecked(true);
    edtOutputFolder_->setText(Text(place.Folder));
    // Set directly as well, because toggled is emitted only on a change. On the first showing
    // neither button is checked, so choosing "Next to each picture" does not toggle the other and
    // the field would stay enabled.
    edtOutputFolder_->setEnabled(!place.Folder.empty());
    btnBrowse_->setEnabled(!place.Folder.empty());
    cmbExisting_->setCurrentIndex(cmbExisting_->findData(Text(ExistingWord(place.Existing))));
}

TOutputPlace TfrmOutputOptions::Place() const {
    TOutputPlace place;
    // A folder chosen but left empty is the same as next to each picture.
    if (rbIntoFolder_->isChecked()) place.Folder = edtOutputFolder_->text().trimmed().toStdString();
    place.Existing = ExistingOfWord(cmbExisting_->currentData().toString().toStdString());
    return place;
}

// Rebuilds the list and selects the preset named chosen, or the blank row 0 when the name is empty
// or not found. With 3 built-in presets they take rows 1 to 3, the separator row 4, and the user's
// presets start at row 5.
void TfrmOutputOptions::FillPresetList(const std::string& chosen) {
    cmbPreset_->clear();
    cmbPreset_->addItem(QString());
    int chosenRow = 0;
    const auto add = [&](const TPreset& preset) {
        cmbPreset_->addItem(Text(preset.Name), preset.BuiltIn);
        // count() - 1 is the row just added. A later match replaces an earlier one, so a user's
        // preset wins over a built-in one of the same name.
        if (preset.Name == chosen) chosenRow = cmbPreset_->count() - 1;
    };
    for (const TPreset& preset : BuiltInPresets()) add(preset);
    if (!userPresets_.empty()) cmbPreset_->insertSeparator(cmbPreset_->count());
    for (const TPreset& preset : userPresets_) add(preset);
    cmbPreset_->setCurrentIndex(chosenRow);
    const bool own = ChosenUserPreset() != nullptr;
    btnRenamePreset_->setEnabled(own);
    btnDeletePreset_->setEnabled(own);
}

// Gives the user's preset selected in the box, or null for the blank row and the built-in ones.
// The pointer leads into userPresets_ and is no longer valid once that vector gains or loses an
// entry.
TPreset* TfrmOutputOptions::ChosenUserPreset() {
    const std::string name = cmbPreset_->currentText().toStdString();
    // With 3 built-in presets, rows 0 to 3 are the blank and the built-in ones. The row is checked
    // because the name alone does not tell: a user's preset may carry a built-in one's name.
    if (cmbPreset_->currentIndex() <= static_cast<int>(BuiltInPresets().size())) return nullptr;
    for (TPreset& preset : userPresets_)
        if (preset.Name == name) return &preset;
    return nullptr;
}

void TfrmOutputOptions::cmbPresetChange(int index) {
    const std::string name = cmbPreset_->itemText(index).toStdString();
    // A local copy of both lists, which keeps the preset found in it valid until the end of the
    // method.
    std::vector<TPreset> all = BuiltInPresets();
    all.insert(all.end(), userPresets_.begin(), userPresets_.end());
    const TPreset* preset = index > 0 ? FindPreset(all, name) : nullptr;
    // Runs for the blank row too, so that Rename and Delete are disabled there; the controls then
    // keep what they show.
    FillPresetList(name);
    if (preset == nullptr) return;
    // A preset is the whole choice: what it does not name goes back to its default.
    TFormatOptions options;
    ApplyPresetOptions(*preset, options);
    TOutputPlace place;
    if (const auto folder = preset->Values.find(kPresetOutputFolder); folder != preset->Values.end())
        place.Folder = folder->second;
    if (const auto existing = preset->Values.find(kPresetExisting); existing != preset->Values.end())
        place.Existing = ExistingOfWord(existing->second);
    // The format is the exception to going back to defaults: without a format word, or with one
    // that gives a negative index, the present format stays.
    if (const auto word = preset->Values.find(kPresetFormat); word != preset->Values.end()) {
        const int chosen = DestinationIndexOfWord(word->second);
        if (chosen >= 0 && chosen != formatIndex_) {
            formatIndex_ = chosen;
            FillFormatPage();
        }
    }
    // The preset becomes the new baseline before it is shown. Otherwise Options would compare the
    // controls with the earlier choice and carry over values that the preset does not name.
    options_ = options;
    ShowOptions(options_);
    ShowPlace(place);
}

void TfrmOutputOptions::btnSavePresetClick() {
    // A preset of the user's own offers its name again, so confirming it saves over that preset; a
    // built-in one or the blank row offers nothing.
    const std::string name = AskPresetName(ChosenUserPreset() != nullptr ? cmbPreset_->currentText().toStdString() : "");
    if (name.empty()) return;
    TPreset preset{name, Options().Values(), false};
    // The format is stored as its first word and not as an index, so a preset still finds its
    // format when the destination table changes order.
    preset.Values[kPresetFormat] = DestinationFormats()[static_cast<size_t>(formatIndex_)]->Words.front();
    const TOutputPlace place = Place();
    // An empty folder and the Ask policy are left out of the preset; on loading, a missing key
    // keeps what a fresh TOutputPlace holds.
    if (!place.Folder.empty()) preset.Values[kPresetOutputFolder] = place.Folder;
    if (place.Existing != TOverwritePolicy::Ask) preset.Values[kPresetExisting] = ExistingWord(place.Existing);
    // A name already taken by one of the user's is saved over.
    std::erase_if(userPresets_, [&](const TPreset& own) { return own.Name == name; });
    userPresets_.push_back(std::move(preset));
    FillPresetList(name);
}

void TfrmOutputOptions::btnRenamePresetClick() {
    TPreset* preset = ChosenUserPreset();
    if (preset == nullptr) return;
    const std::string name = AskPresetName(preset->Name);
    // The unchanged name has to leave here: the erase below removes every preset with the new
    // name, which would then be the one being renamed.
    if (name.empty() || name == preset->Name) return;
    std::erase_if(userPresets_, [&](const TPreset& own) { return own.Name == name; });
    // Erasing may have moved the entries, so the pointer is looked up again. The box has not been
    // refilled yet and still shows the old name, by which the preset is found.
    preset = ChosenUserPreset();
    if (preset == nullptr) return;
    preset->Name = name;
    FillPresetList(name);
}

void TfrmOutputOptions::btnDeletePresetClick() {
    const TPreset* preset = ChosenUserPreset();
    if (preset == nullptr) return;
    // A copy, because erasing moves entries about and a reference to the name could change while
    // it is being compared.
    const std::string name = preset->Name;
    std::erase_if(userPresets_, [&](const TPreset& own) { return own.Name == name; });
    FillPresetList({});
}

// Writes the values into the controls without storing them: options_ stays the baseline. Setting a
// control may run UpdateEnabled while others still show old values, so the call at the end settles
// the state.
void TfrmOutputOptions::ShowOptions(const TFormatOptions& options) {
    for (const TControl& control : controls_) {
        const std::string value = options.Text(*control.Option);
        if (control.Switch != nullptr) {
            // Without a value, the number offered is the largest.
            control.Switch->setChecked(!value.empty());
            // The cast is unchecked, so an option with a switch has to be an integer one shown in
            // a spin box.
            static_cast<QSpinBox*>(control.Widget)
                ->setValue(value.empty() ? static_cast<int>(control.Option->Maximum) : options.Integer(*control.Option));
            continue;
        }
        if (auto* editor = qobject_cast<TOptionEditor*>(control.Widget))
            editor->ShowValue(value);
        else if (auto* combo = qobject_cast<QComboBox*>(control.Widget))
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

// Reads one control as the option's text, the form that ShowOptions writes and Options compares.
// An empty text stands for an optional value that is switched off, whatever number its disabled
// spin box still holds.
std::string TfrmOutputOptions::ShownValue(const TControl& control) const {
    if (control.Switch != nullptr && !control.Switch->isChecked()) return {};
    if (auto* editor = qobject_cast<TOptionEditor*>(control.Widget)) return editor->Value();
    if (auto* combo = qobject_cast<QComboBox*>(control.Widget)) return combo->currentData().toString().toStdString();
    if (auto* spin = qobject_cast<QSpinBox*>(control.Widget)) return std::to_string(spin->value());
    // Six significant digits drop the tail of binary fractions, so 0.1 + 0.2 reads as 0.3.
    // Canonical then gives the form in which values are compared, and the default stands in if it
    // gives none.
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
        // The other option is searched for by name among all the controls, so it may be on a
        // different page and the order of controls_ does not matter. If it has no control at
        // present, this rule changes nothing.
        for (const TControl& other : controls_)
            if (other.Option->Name == option.EnabledWithOption) {
                const std::string value = ShownValue(other);
                const auto& values = option.EnabledWithValues;
                // With a list of values, the control is enabled while the other shows one of them:
                // for "a" and "b", "b" enables it and "c" disables it. An empty list means any
                // value but the other's default.
                control.Widget->setEnabled(values.empty() ? value != other.Option->Default
                                                          : std::find(values.begin(), values.end(), value) != values.end());
            }
    }
}

TFormatOptions TfrmOutputOptions::Options() const {
    // Starting from the baseline carries through the options that have no control here, such as
    // those of the formats not shown.
    TFormatOptions options = options_;
    for (const TControl& control : controls_) {
        const std::string value = ShownValue(control);
        // A value the controls only show again is left as it was given, set or not; a default
        // chosen is no choice of the user's.
        if (value == options_.Text(*control.Option)) continue;
        // With a baseline of 90 and a default of 75, a control left at 90 was skipped above, 75
        // unsets the option and 80 is set as "80".
        if (value == control.Option->Default)
            options.Unset(control.Option->Name);
        else
            options.Set(control.Option->Name, value);
    }
    return options;
}

void TfrmOutputOptions::btnDefaultsClick() {
    // Works on a copy, so options_ and the options without a control keep their values. The
    // defaults count only when Options is read: it finds them different from the baseline and
    // unsets them, while cancelling loses nothing.
    TFormatOptions shown = Options();
    for (const TControl& control : controls_) shown.Unset(control.Option->Name);
    ShowOptions(shown);
    ShowPlace({});
}

}  // namespace varnel
