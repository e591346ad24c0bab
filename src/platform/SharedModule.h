// Shared modules opened at run time, and the folder of the running program beside which they
// are looked for. A module stays loaded until the program ends: what it sets up (a toolkit's
// application object, caches) must not lose its code.
#pragma once

#include <string>

namespace varnel {

// The folder holding the running program's executable, without a trailing slash (read from
// /proc/self/exe); empty when it cannot be read.
std::string ProgramFolder();

// Opens the shared module at path and returns its handle; nullptr when it cannot be opened, with
// the loader's reason in error.
void* OpenSharedModule(const std::string& path, std::string& error);

// The address of the named symbol in an opened module, nullptr when it has none.
void* SharedModuleSymbol(void* module, const char* name);

}  // namespace varnel
