#include "app/OutputOptionsSettings.h"

#include "app/run/ConvertRun.h"

namespace varnel {

std::unique_ptr<QSettings> OpenProgramSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("varnel"),
                                       QStringLiteral("varnel"));
}

TFormatOptions LoadOutputOptions(QSettings& settings) {
    TFormatOptions options;
    settings.beginGroup(QStringLiteral("Output"));
    for (const TOptionDescriptor* declared : ProgramOptions()) {
        const TOptionDescriptor& option = *declared;
        const QVariant stored = settings.value(QString::fromStdString(option.SettingsKey));
        if (!stored.isValid()) continue;
        // Flags were kept as the settings' own true and false.
        const std::string text =
            option.Kind == TOptionKind::Flag ? (stored.toBool() ? "true" : "false") : stored.toString().toStdString();
        if (const std::optional<std::string> value = option.Canonical(text)) options.Set(option.Name, *value);
    }
    settings.endGroup();
    return options;
}

void SaveOutputOptions(QSettings& settings, const TFormatOptions& options) {
    settings.beginGroup(QStringLiteral("Output"));
    for (const TOptionDescriptor* declared : ProgramOptions()) {
        const TOptionDescriptor& option = *declared;
        const QString key = QString::fromStdString(option.SettingsKey);
        // Only a choice is kept: an option left at its default follows the default.
        if (!options.IsSet(option.Name)) {
            settings.remove(key);
            continue;
        }
        const std::string text = options.Text(option);
        switch (option.Kind) {
            case TOptionKind::Flag:
                settings.setValue(key, text == "true");
                break;
            case TOptionKind::Integer:
                settings.setValue(key, options.Integer(option));
                break;
            default:
                settings.setValue(key, QString::fromStdString(text));
                break;
        }
    }
    settings.endGroup();
    settings.sync();
}

}  // namespace varnel
