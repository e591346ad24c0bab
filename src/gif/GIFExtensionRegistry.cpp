/*
 * Answers which extension class reads a given label byte or application identifier. The lists are
 * built on first use with the codec's own classes in them, and a search runs from the newest
 * record back, so registering a label or identifier again overrides the earlier class without
 * removing it.
 */
#include "gif/GIFExtensionRegistry.h"

#include <memory>

namespace varnel {

namespace {

std::unique_ptr<TExtensionList> extensionRegistry;
std::unique_ptr<TAppExtensionList> appExtensionRegistry;

TAppIdentifier IdentifierOf(const char (&text)[12]) {
    TAppIdentifier id{};
    // The literal's closing zero is left out.
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(text[i]);
    return id;
}

}  // namespace

TExtensionList::TExtensionList() {
    RegisterLabel(kTextLabel, TGIFTextExtension::StaticClass());
    RegisterLabel(kGraphicControlLabel, TGIFGraphicControlExtension::StaticClass());
    RegisterLabel(kCommentLabel, TGIFCommentExtension::StaticClass());
    RegisterLabel(kApplicationLabel, TGIFApplicationExtension::StaticClass());
}

void TExtensionList::RegisterLabel(uint8_t label, const TGIFExtensionClass& extensionClass) {
    // Only the descriptor's address is kept, so it must outlive the registry, as the
    // function-level statics behind StaticClass do.
    records_.push_back({label, &extensionClass});
}

const TGIFExtensionClass* TExtensionList::ClassForLabel(uint8_t label) const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (it->Label == label) return it->Class;
    return nullptr;
}

TAppExtensionList::TAppExtensionList() {
    RegisterIdentifier(IdentifierOf("NETSCAPE2.0"), TGIFAppExtNSLoop::StaticClass());
    RegisterIdentifier(IdentifierOf("ANIMEXTS1.0"), TGIFAppExtNSLoop::StaticClass());
}

void TAppExtensionList::RegisterIdentifier(const TAppIdentifier& identifier, const TGIFExtensionClass& extensionClass) {
    records_.push_back({identifier, &extensionClass});
}

const TGIFExtensionClass* TAppExtensionList::ClassForIdentifier(const TAppIdentifier& identifier) const {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (it->Identifier == identifier) return it->Class;
    // Null is a normal answer: RefineAppClass then falls back on TGIFUnknownAppExtension.
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    if (!extensionRegistry) extensionRegistry = std::make_unique<TExtensionList>();
    return *extensionRegistry;
}

TAppExtensionList& AppExtensionRegistry() {
    if (!appExtensionRegistry) appExtensionRegistry = std::make_unique<TAppExtensionList>();
    return *appExtensionRegistry;
}

// References taken earlier dangle after this, and classes registered by callers are gone; the next
// use starts with the built-in ones.
void FreeExtensionRegistries() {
    extensionRegistry.reset();
    appExtensionRegistry.reset();
}

}  // namespace varnel
