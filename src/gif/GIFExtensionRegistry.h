// The two process-wide registries of extension classes: by label byte, and for application
// extensions by their 11-byte identifier. Later registrations override earlier ones.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/GIFExtensions.h"

namespace varnel {

class TExtensionList {
public:
    // Created with the text, graphic control, comment and application classes.
    TExtensionList();
    void RegisterLabel(uint8_t label, const TGIFExtensionClass& extensionClass);
    const TGIFExtensionClass* ClassForLabel(uint8_t label) const;

private:
    struct TRecord {
        uint8_t Label;
        const TGIFExtensionClass* Class;
    };
    std::vector<TRecord> records_;
};

class TAppExtensionList {
public:
    // Created with "NETSCAPE2.0" and "ANIMEXTS1.0", both read as the loop extension.
    TAppExtensionList();
    void RegisterIdentifier(const TAppIdentifier& identifier, const TGIFExtensionClass& extensionClass);
    // Compares the 11 bytes as they are.
    const TGIFExtensionClass* ClassForIdentifier(const TAppIdentifier& identifier) const;

private:
    struct TRecord {
        TAppIdentifier Identifier;
        const TGIFExtensionClass* Class;
    };
    std::vector<TRecord> records_;
};

// Created on first use.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
// Frees both registries (unit shutdown); the next use creates them afresh.
void FreeExtensionRegistries();

}  // namespace varnel
