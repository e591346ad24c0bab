/*
 * Keeps picture formats as a list of pointers in registration order and answers lookups by
 * scanning it. The direction of the scan settles conflicts: an extension goes to the last format
 * registered, a signature to the first. Formats without a reader are skipped in the reading
 * lookups, those without a writer in the destination ones.
 */
#include "image/FormatDescriptor.h"

#include <algorithm>

#include "platform/TextCase.h"

namespace varnel {

// The name must match exactly, case included; the pointer leads into Options and lasts only as
// long as that vector is unchanged.
const TOptionDescriptor* TFormatDescriptor::Option(const std::string& name) const {
    for (const TOptionDescriptor& option : Options)
        if (option.Name == name) return &option;
    return nullptr;
}

// Stores the address alone, so the descriptor must outlive its registration; duplicates are not
// checked.
void TFormatRegistry::Register(const TFormatDescriptor& descriptor) { formats_.push_back(&descriptor); }

void TFormatRegistry::Unregister(const std::string& name) {
    std::erase_if(formats_, [&](const TFormatDescriptor* format) { return format->Name == name; });
}

const TFormatDescriptor* TFormatRegistry::FindByExtension(const std::string& extension) const {
    const std::string wanted = LowerCase(extension);
    for (auto format = formats_.rbegin(); format != formats_.rend(); ++format) {
        if (!(*format)->Reads()) continue;
        // Only the wanted side is lowered, so a descriptor's extension with capitals would never
        // match.
        for (const TFormatExtension& known : (*format)->Extensions)
            if (known.Extension == wanted) return *format;
    }
    return nullptr;
}

const TFormatDescriptor* TFormatRegistry::FindBySignature(std::span<const uint8_t> head) const {
    for (const TFormatDescriptor* format : formats_)
        if (format->Reads() && format->Sniff && format->Sniff(head)) return format;
    return nullptr;
}

std::string TFormatRegistry::DialogFilter() const {
    std::string descriptions;
    std::string patterns;
    int taken = 0;
    for (auto format = formats_.rbegin(); format != formats_.rend(); ++format) {
        if (!(*format)->Reads()) continue;
        const std::vector<TFormatExtension>& extensions = (*format)->Extensions;
        for (auto extension = extensions.rbegin(); extension != extensions.rend(); ++extension) {
            if (taken++ > 0) {
                descriptions += '|';
                patterns += ';';
            }
            descriptions += extension->Description + " (*." + extension->Extension + ")|*." + extension->Extension;
            patterns += "*." + extension->Extension;
        }
    }
    // With jpg registered before png, the filter starts "All (*.png;*.jpg)|*.png;*.jpg|". A single
    // extension gets no "All" entry, and none at all gives an empty text.
    if (taken > 1) return "All (" + patterns + ")|" + patterns + "|" + descriptions;
    return descriptions;
}

std::string TFormatRegistry::SourceNames() const {
    std::vector<std::string> names;
    for (const TFormatDescriptor* format : formats_) {
        if (!format->Reads()) continue;
        if (format->SourceNames.empty())
            names.push_back(format->Name);
        else
            names.insert(names.end(), format->SourceNames.begin(), format->SourceNames.end());
    }
    std::string joined;
    // Three names give "A, B or C", two give "A or B", and one stands alone.
    for (size_t i = 0; i < names.size(); ++i) joined += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + names[i];
    return joined;
}

std::vector<const TFormatDescriptor*> TFormatRegistry::Destinations() const {
    std::vector<const TFormatDescriptor*> destinations;
    for (const TFormatDescriptor* format : formats_)
        if (format->Writes()) destinations.push_back(format);
    // Stable, so that formats with equal DestinationOrder stay in registration order.
    std::stable_sort(destinations.begin(), destinations.end(),
                     [](const TFormatDescriptor* a, const TFormatDescriptor* b) {
                         return a->DestinationOrder < b->DestinationOrder;
                     });
    return destinations;
}

const TFormatDescriptor* TFormatRegistry::FindDestination(const std::string& word) const {
    const std::string wanted = LowerCase(word);
    // If two formats share a word, the one earlier in destination order wins. The temporary list
    // lasts for the loop, and the returned pointer leads to the descriptor, not into the list.
    for (const TFormatDescriptor* format : Destinations())
        if (std::find(format->Words.begin(), format->Words.end(), wanted) != format->Words.end())
            return format;
    return nullptr;
}

}  // namespace varnel
