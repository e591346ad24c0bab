// varnel-cli: the batch converter for scripts and terminals.
#include <iostream>
#include <string>
#include <vector>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
    varnel::InitializeFormatUnits();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = varnel::RunCommandLine(arguments, std::cout, std::cerr);
    varnel::FinalizeFormatUnits();
    return status;
}
