// Owners of lcms2's handles, each released on every path, and a context of Varnel's own for
// every conversion, whose error handler keeps lcms2's complaints out of the terminal: a
// failure shows in the null handle that the refusing call returns.
#pragma once

#include <memory>

#include <lcms2.h>

namespace varnel {

struct TLcmsContextRelease {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct TLcmsProfileRelease {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TLcmsTransformRelease {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

using TLcmsContext = std::unique_ptr<std::remove_pointer_t<cmsContext>, TLcmsContextRelease>;
using TLcmsProfile = std::unique_ptr<void, TLcmsProfileRelease>;
using TLcmsTransform = std::unique_ptr<void, TLcmsTransformRelease>;

// A context without plug-ins whose errors go nowhere.
TLcmsContext MakeLcmsContext();

}  // namespace varnel
