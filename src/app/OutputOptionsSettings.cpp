/*
 * Keeps the output options, output place, destination row and user presets in a QSettings object
 * that the caller owns. Each Save function writes the keys its Load partner reads, then calls
 * sync() so that the values reach the file at once. Apart from the destination row, which uses a
 * full key path, the functions open a group or array and close it again, because keys are read
 * relative to what is open.
 */
#include "app/OutputOptionsSettings.h"

#include <algorithm>

#include "app/run/ConvertRun.h"
#include "app/run/DestinationWords.h"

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
        // A missing key leaves the option unset rather than set to its default, the difference
        // SaveOutputOptions relies on through IsSet.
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
            // Without the removal, a value stored by an earlier save would come back at the next
            // load.
            settings.remove(key);
            continue;
        }
        const std::string text = options.Text(option);
        // Flags and integers are stored as typed values, the other kinds as text;
        // LoadOutputOptions turns them all back into text before Canonical checks them.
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

TOutputPlace LoadOutputPlace(QSettings& settings) {
    TOutputPlace place;
    settings.beginGroup(QStringLiteral("Destination"));
    place.Folder = settings.value(QStringLiteral("Folder")).toString().toStdString();
    place.Existing = ExistingOfWord(settings.value(QStringLiteral("Existing")).toString().toStdString());
    settings.endGroup();
    return place;
}

void SaveOutputPlace(QSettings& settings, const TOutputPlace& place) {
    settings.beginGroup(QStringLiteral("Destination"));
    settings.setValue(QStringLiteral("Folder"), QString::fromStdString(place.Folder));
    settings.setValue(QStringLiteral("Existing"), QString::fromStdString(ExistingWord(place.Existing)));
    settings.endGroup();
    settings.sync();
}

int LoadDestinationIndex(QSettings& settings) {
    const std::string word = settings.value(QStringLiteral("Destination/Format")).toString().toStdString();
    // A negative lookup result becomes row 0: -1 gives 0, while 3 stays 3.
    return word.empty() ? 0 : std::max(0, DestinationIndexOfWord(word));
}

// Stores the row's first word, not its number, so the choice survives a reordering of the table.
// The index must be a valid row.
void SaveDestinationIndex(QSettings& settings, int index) {
    settings.setValue(QStringLiteral("Destination/Format"), QString::fromStdString(DestinationAt(index).Words.front()));
    settings.sync();
}

std::vector<TPreset> LoadUserPresets(QSettings& settings) {
    std::vector<TPreset> presets;
    const int count = settings.beginReadArray(QStringLiteral("Presets"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        TPreset preset;
        // The key Name is reserved for the preset's own name; each other key in the entry becomes
        // one of its values, with no check here.
        for (const QString& key : settings.childKeys()) {
            const std::string value = settings.value(key).toString().toStdString();
            if (key == QStringLiteral("Name"))
                preset.Name = value;
            else
                preset.Values[key.toStdString()] = value;
        }
        // An entry without a name is dropped, so the result can be shorter than the stored array.
        if (!preset.Name.empty()) presets.push_back(std::move(preset));
    }
    settings.endArray();
    return presets;
}

void SaveUserPresets(QSettings& settings, const std::vector<TPreset>& presets) {
    // The old array goes first, since writing replaces only the keys it names. Saving two presets
    // over three would otherwise leave the third's keys behind, and a value dropped from a preset
    // would be loaded again.
    settings.remove(QStringLiteral("Presets"));
    settings.beginWriteArray(QStringLiteral("Presets"), static_cast<int>(presets.size()));
    for (size_t i = 0; i < presets.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("Name"), QString::fromStdString(presets[i].Name));
        // Every value as text, so that the command line reads it back as it was given.
        for (const auto& [name, value] : presets[i].Values)
            settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    }
    settings.endArray();
    settings.sync();
}

}  // namespace varnel
