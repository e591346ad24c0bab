// varnel-cli: the batch converter for scripts and terminals.
#include <iostream>
#include <string>
#include <vector>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "cli/SignalStop.h"

int main(int argc, char** argv) {
    // Started just before the conversion makes its threads, so that they leave the stop
    // signals to it; --help, --version and usage errors make no thread at all.
    varnel::TSignalStop signalStop;
    varnel::InitializeFormatUnits();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    varnel::TCommandLineContext context;
    context.In = &std::cin;
    context.StopSignal = &signalStop.StopSignal();
    context.Converting = &signalStop.Converting();
    context.BeforeConversion = [&signalStop] { signalStop.Start(); };
    const int status = varnel::RunCommandLine(arguments, std::cout, std::cerr, context);
    varnel::FinalizeFormatUnits();
    return status;
}
