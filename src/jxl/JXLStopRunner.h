// The library's thread runner behind a check of the conversion's stop request, so that a
// stopped run's JPEG XL coding gives up at its next parallel stage instead of at its end.
#pragma once

#include <jxl/parallel_runner.h>

namespace varnel {

// As JxlThreadParallelRunner with its runner as `runner`; refuses the stage once the
// conversion on the calling thread was asked to stop (PollStop then raises EDecodeStopped).
JxlParallelRetCode StoppableParallelRunner(void* runner, void* jpegxlOpaque, JxlParallelRunInit init,
                                           JxlParallelRunFunction function, uint32_t startRange, uint32_t endRange);

}  // namespace varnel
