// The built command-line program run as a whole process by the module tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace varnel::test {

struct TProcessResult {
    int Status = -1;
    std::string Output;  // standard output and error together
};

// Runs the command line through the shell (arguments are test-made paths, quoted with Quoted).
inline TProcessResult RunProcess(const std::string& command) {
    TProcessResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    const int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace varnel::test
