/*
 * Puts a stop check in front of each parallel stage that libjxl hands to its thread pool; a stage
 * already running is not interrupted.
 */
#include "jxl/JXLStopRunner.h"

#include <jxl/thread_parallel_runner.h>

#include "image/DecodeContext.h"

namespace varnel {

JxlParallelRetCode StoppableParallelRunner(void* runner, void* jpegxlOpaque, JxlParallelRunInit init,
                                           JxlParallelRunFunction function, uint32_t startRange, uint32_t endRange) {
    if (StopPolled()) return JXL_PARALLEL_RET_RUNNER_ERROR;
    return JxlThreadParallelRunner(runner, jpegxlOpaque, init, function, startRange, endRange);
}

}  // namespace varnel
