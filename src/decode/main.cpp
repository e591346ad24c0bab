// varnel-decode: reads the pictures the program hands it, locked down (sandbox/DecodeServer.h).
#include "app/run/FormatUnits.h"
#include "graphics/MetafilePlayer.h"
#include "sandbox/DecodeServer.h"

int main(int argc, char** argv) {
    varnel::InitializeFormatUnits();
    return varnel::ServeDecodes(argc, argv, varnel::ProgramFormats(), varnel::MetafileFontFolders);
}
