// Linked into every test program: the pictures its runs read go through the build tree's
// decoding helper, which no test program has beside it, and so do those of the programs it
// starts. A helper the environment names already (VARNEL_DECODE_HELPER) is kept.
#include <cstdlib>

namespace {

const bool helperNamed = setenv("VARNEL_DECODE_HELPER", VARNEL_DECODE_HELPER_PATH, 0) == 0;

}  // namespace
