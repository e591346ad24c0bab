/*
 * Builds the one-option page once, on first use, and hands out references to it that stay valid
 * for the rest of the program.
 */
#include "app/run/SandboxOption.h"

namespace varnel {

const TOptionPage& SafetyOptionPage() {
    static const TOptionPage page = [] {
        TOptionDescriptor option;
        option.Name = "no-sandbox";
        // A flag that is off by default, so the helper processes are used unless the user asks
        // otherwise.
        option.Kind = TOptionKind::Flag;
        option.Default = "false";
        option.Caption = "Read pictures &without the sandbox";
        option.SettingsKey = "NoSandbox";
        option.Help = "reads WebP, TIFF, JPEG XL, AVIF and other pictures read through outside libraries, and "
                      "metafiles, in the program itself instead of in locked-down helper processes (for comparison)";
        option.ToolTip = "Pictures in formats read through outside libraries, and metafiles, are decoded in helper "
                         "processes that cannot reach your files or the network; this reads them in the program itself";
        option.Subject = "the sandbox";
        return TOptionPage{"Safety", {option}, ""};
    }();
    return page;
}

// Takes the page's first option, so an option added to the page must come after this one.
const TOptionDescriptor& NoSandboxOption() { return SafetyOptionPage().Options.front(); }

}  // namespace varnel
