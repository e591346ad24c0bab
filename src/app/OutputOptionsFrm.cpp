#include "app/OutputOptionsFrm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <span>
#include <string_view>

#include "app/DesignFont.h"

namespace varnel {

namespace {

// The pages in the order of the destination table.
enum TPage { pgBMP, pgJPEG, pgPNG, pgGIF, kPageCount };
const char* const kTitles[kPageCount] = {"BMP options", "JPEG options", "PNG options", "GIF options"};

struct TShownName {
    const char* Word;
    const char* Caption;
};
const TShownName kPaletteCaptions[] = {
    {"web", "Web (216 colors)"},
    {"optimized", "Optimized for each picture"},
    {"octree", "Octree for each picture (faster, coarser)"},
    {"optimized-system", "Optimized, with the 20 system colors"},
    {"halftone", "Halftone (256 colors)"},
    {"system", "System (20 colors)"},
    {"gray", "Gray (256 levels)"},
    {"gray4", "Gray (4 levels)"},
    {"mono", "Black and white"},
};
const TShownName kDitherCaptions[] = {
    {"none", "None (nearest color)"},
    {"floyd-steinberg", "Floyd-Steinberg"},
    {"stucki", "Stucki"},
    {"sierra", "Sierra"},
    {"jarvis", "Jarvis, Judice and Ninke"},
    {"stevenson-arce", "Stevenson-Arce"},
    {"burkes", "Burkes"},
};

template <typename T, size_t N>
QComboBox* MakeChoice(QWidget* parent, const QString& name, std::span<const TOptionName<T>> names,
                      const TShownName (&captions)[N]) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (const TOptionName<T>& option : names) {
        QString caption = QString::fromLatin1(option.Word);
        for (const TShownName& shown : captions)
            if (std::string_view(shown.Word) == option.Word) caption = QString::fromLatin1(shown.Caption);
        combo->addItem(caption, static_cast<int>(option.Value));
    }
    return combo;
}

QSpinBox* MakeNumber(QWidget* parent, const QString& name, int low, int high) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(low, high);
    return spin;
}

QString DitherToolTip() { return QStringLiteral("Dithering smooths gradients at the cost of a fine grain"); }

QFormLayout* MakeForm(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

}  // namespace

TfrmOutputOptions::TfrmOutputOptions(int formatIndex, const TOutputOptions& options, QWidget* parent)
    : QDialog(parent), formatIndex_(std::clamp(formatIndex, 0, kPageCount - 1)), options_(options) {
    setObjectName(QStringLiteral("frmOutputOptions"));
    setWindowTitle(QString::fromLatin1(kTitles[formatIndex_]));
    setFont(DesignFont(8));

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pgsFormats"));

    auto* bmpPage = new QWidget(pages_);
    auto* noOptions = new QLabel(QStringLiteral("BMP images are written as they are: there are no options."), bmpPage);
    noOptions->setObjectName(QStringLiteral("lblNoOptions"));
    noOptions->setWordWrap(true);
    auto* bmpLayout = new QVBoxLayout(bmpPage);
    bmpLayout->setContentsMargins(0, 0, 0, 0);
    bmpLayout->addWidget(noOptions);
    bmpLayout->addStretch();

    auto* jpegPage = new QWidget(pages_);
    speJPEGQuality_ = MakeNumber(jpegPage, QStringLiteral("speJPEGQuality"), TJPEGOutputOptions::kMinQuality,
                                 TJPEGOutputOptions::kMaxQuality);
    speJPEGQuality_->setToolTip(QStringLiteral("Higher gives better pictures and larger files"));
    chkJPEGProgressive_ = new QCheckBox(QStringLiteral("&Progressive (shows a coarse picture first while loading)"), jpegPage);
    chkJPEGProgressive_->setObjectName(QStringLiteral("chkJPEGProgressive"));
    QFormLayout* jpegForm = MakeForm(jpegPage);
    jpegForm->addRow(QStringLiteral("&Quality (1 to 100):"), speJPEGQuality_);
    jpegForm->addRow(chkJPEGProgressive_);

    auto* pngPage = new QWidget(pages_);
    spePNGLevel_ = MakeNumber(pngPage, QStringLiteral("spePNGLevel"), TPNGOutputOptions::kMinLevel,
                              TPNGOutputOptions::kMaxLevel);
    spePNGLevel_->setToolTip(QStringLiteral("Higher gives smaller files and takes longer; the picture is the same"));
    chkPNGPalette_ = new QCheckBox(QStringLiteral("&Palette image of at most"), pngPage);
    chkPNGPalette_->setObjectName(QStringLiteral("chkPNGPalette"));
    chkPNGPalette_->setToolTip(QStringLiteral("Much smaller files, with the colors chosen for each picture"));
    spePNGColors_ = MakeNumber(pngPage, QStringLiteral("spePNGColors"), TPNGOutputOptions::kMinColors,
                               TPNGOutputOptions::kMaxColors);
    spePNGColors_->setSuffix(QStringLiteral(" colors"));
    cmbPNGDither_ = MakeChoice(pngPage, QStringLiteral("cmbPNGDither"), DitherNames(), kDitherCaptions);
    cmbPNGDither_->setToolTip(DitherToolTip());
    auto* pngPalette = new QHBoxLayout;
    pngPalette->addWidget(chkPNGPalette_);
    pngPalette->addWidget(spePNGColors_);
    pngPalette->addStretch();
    QFormLayout* pngForm = MakeForm(pngPage);
    pngForm->addRow(QStringLiteral("&Compression level (0 to 9):"), spePNGLevel_);
    pngForm->addRow(pngPalette);
    pngForm->addRow(QStringLiteral("&Dithering:"), cmbPNGDither_);
    connect(chkPNGPalette_, &QCheckBox::toggled, this, [this] { UpdateColorsEnabled(); });

    auto* gifPage = new QWidget(pages_);
    cmbGIFPalette_ = MakeChoice(gifPage, QStringLiteral("cmbGIFPalette"), GIFPaletteNames(), kPaletteCaptions);
    speGIFColors_ = MakeNumber(gifPage, QStringLiteral("speGIFColors"), TGIFOutputOptions::kMinColors,
                               TGIFOutputOptions::kMaxColors);
    speGIFColors_->setToolTip(QStringLiteral("The number of colors of the optimized palette"));
    cmbGIFDither_ = MakeChoice(gifPage, QStringLiteral("cmbGIFDither"), DitherNames(), kDitherCaptions);
    cmbGIFDither_->setToolTip(DitherToolTip());
    QFormLayout* gifForm = MakeForm(gifPage);
    gifForm->addRow(QStringLiteral("&Palette:"), cmbGIFPalette_);
    gifForm->addRow(QStringLiteral("&Colors (2 to 256):"), speGIFColors_);
    gifForm->addRow(QStringLiteral("&Dithering:"), cmbGIFDither_);
    connect(cmbGIFPalette_, &QComboBox::currentIndexChanged, this, [this] { UpdateColorsEnabled(); });

    for (QWidget* page : {bmpPage, jpegPage, pngPage, gifPage}) pages_->addWidget(page);
    pages_->setCurrentIndex(formatIndex_);
    // Only the shown page decides the dialog's size.
    for (int i = 0; i < pages_->count(); ++i)
        if (i != formatIndex_) pages_->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    btnDefaults_ = new QPushButton(QStringLiteral("De&faults"), this);
    btnDefaults_->setObjectName(QStringLiteral("btnDefaults"));
    btnDefaults_->setToolTip(QStringLiteral("Puts these options back as they are at first"));
    btnDefaults_->setEnabled(formatIndex_ != pgBMP);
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

void TfrmOutputOptions::ShowOptions(const TOutputOptions& options) {
    cmbGIFPalette_->setCurrentIndex(cmbGIFPalette_->findData(static_cast<int>(options.GIF.Palette)));
    speGIFColors_->setValue(options.GIF.Colors);
    cmbGIFDither_->setCurrentIndex(cmbGIFDither_->findData(static_cast<int>(options.GIF.Dither)));
    speJPEGQuality_->setValue(options.JPEG.Quality);
    chkJPEGProgressive_->setChecked(options.JPEG.Progressive);
    spePNGLevel_->setValue(options.PNG.Level);
    chkPNGPalette_->setChecked(options.PNG.Colors != 0);
    spePNGColors_->setValue(options.PNG.Colors != 0 ? options.PNG.Colors : TPNGOutputOptions::kMaxColors);
    cmbPNGDither_->setCurrentIndex(cmbPNGDither_->findData(static_cast<int>(options.PNG.Dither)));
    UpdateColorsEnabled();
}

void TfrmOutputOptions::UpdateColorsEnabled() {
    speGIFColors_->setEnabled(HasColorCount(static_cast<TGIFPalette>(cmbGIFPalette_->currentData().toInt())));
    spePNGColors_->setEnabled(chkPNGPalette_->isChecked());
    cmbPNGDither_->setEnabled(chkPNGPalette_->isChecked());
}

TOutputOptions TfrmOutputOptions::Options() const {
    TOutputOptions options = options_;
    switch (formatIndex_) {
        case pgJPEG:
            options.JPEG.Quality = speJPEGQuality_->value();
            options.JPEG.Progressive = chkJPEGProgressive_->isChecked();
            break;
        case pgPNG:
            options.PNG.Level = spePNGLevel_->value();
            options.PNG.Colors = chkPNGPalette_->isChecked() ? spePNGColors_->value() : 0;
            options.PNG.Dither = static_cast<TErrorDiffusion>(cmbPNGDither_->currentData().toInt());
            break;
        case pgGIF:
            options.GIF.Palette = static_cast<TGIFPalette>(cmbGIFPalette_->currentData().toInt());
            options.GIF.Colors = speGIFColors_->value();
            options.GIF.Dither = static_cast<TErrorDiffusion>(cmbGIFDither_->currentData().toInt());
            break;
        default:
            break;
    }
    return options;
}

void TfrmOutputOptions::btnDefaultsClick() {
    TOutputOptions shown = Options();
    const TOutputOptions defaults;
    switch (formatIndex_) {
        case pgJPEG:
            shown.JPEG = defaults.JPEG;
            break;
        case pgPNG:
            shown.PNG = defaults.PNG;
            break;
        case pgGIF:
            shown.GIF = defaults.GIF;
            break;
        default:
            break;
    }
    ShowOptions(shown);
}

}  // namespace varnel
