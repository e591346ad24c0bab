// The built command-line program run as a whole process by the module tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The built program copied alone into folder/bin, where neither beside it nor in ../lib/varnel
// is a module; its path, quoted.
inline std::string LoneProgram(const std::filesystem::path& folder) {
    const std::filesystem::path program = folder / "bin" / "varnel-cli";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(VARNEL_CLI_PROGRAM, program);
    return Quoted(program.string());
}

// A file that is no module in the installed place of the named module, beside a LoneProgram;
// the start of the message of the loader's reason, which names that path.
inline std::string PutBrokenModule(const std::filesystem::path& folder, const std::string& module) {
    std::filesystem::create_directories(folder / "lib/varnel");
    std::ofstream(folder / "lib/varnel" / module) << "no";
    return (folder / "lib/varnel" / module).string() + ": ";
}

}  // namespace varnel::test
