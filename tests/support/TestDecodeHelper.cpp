// varnel-decode-test: the decoding helper with the tests' own formats beside the program's, the
// tiny one and the faulty ones, for the tests that register them in the program they run.
#include "app/run/FormatUnits.h"
#include "graphics/MetafilePlayer.h"
#include "sandbox/DecodeServer.h"
#include "support/FaultyFormat.h"
#include "support/TinyFormat.h"

int main(int argc, char** argv) {
    varnel::InitializeFormatUnits();
    varnel::ProgramFormats().Register(varnel::test::TinyFormat());
    varnel::ProgramFormats().Register(varnel::test::FaultyFormat());
    varnel::ProgramFormats().Register(varnel::test::FaultyFontFormat());
    return varnel::ServeDecodes(argc, argv, varnel::ProgramFormats(), varnel::MetafileFontFolders);
}
