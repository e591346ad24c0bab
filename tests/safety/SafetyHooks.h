// Test formats whose hooks stand at a chosen moment of one conversion (after the source is
// read, in the middle of the output's save), so that the safety tests act there every time
// instead of racing for it; and varnel-cli run as a process of its own.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "image/FormatDescriptor.h"

namespace varnel::test {

// A BMP reader that runs a hook once the source is read.
class TAfterLoadBitmap : public TBitmap {
    VARNEL_GRAPHIC_CLASS(TAfterLoadBitmap)
public:
    void LoadFromStream(TStream& stream) override;
    static inline std::function<void()> AfterLoad;
};

// A BMP destination that runs a hook once its bytes are written, before they are committed.
struct TMidSaveBMP {
    static const TFormatDescriptor& Format();
    static inline std::function<void()> MidSave;
};

struct TCliResult {
    int Status = -1;  // the exit status, or -1 when a signal ended it
    std::string Out, Err;
};

// Runs varnel-cli with the arguments, its address space limited when limit is non-zero, its
// output and errors caught in the files cli.out and cli.err beside the folder.
TCliResult RunCliProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                         rlim_t limit = 0);

}  // namespace varnel::test
