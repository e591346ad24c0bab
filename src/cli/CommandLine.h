// The command-line converter: parses `varnel-cli [-f|--format bmp|jpg|jpeg|png|gif] FILE...`
// and runs the same batch conversion as the desktop program, with boxes and progress printed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnel {

// Exit statuses: every file converted, some file failed, the command line was wrong.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the converter over the arguments (without the program name). The summary goes to out;
// progress, error boxes and usage messages go to err. Format units must be initialised.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace varnel
