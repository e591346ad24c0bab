#include "platform/SharedModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace varnel {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return {};
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

void* OpenSharedModule(const std::string& path, std::string& error) {
    // Everything is bound now, so that a module missing a symbol fails here, with a reason,
    // rather than in the middle of drawing.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown error";
    }
    return module;
}

void* SharedModuleSymbol(void* module, const char* name) {
    return module != nullptr ? dlsym(module, name) : nullptr;
}

}  // namespace varnel
