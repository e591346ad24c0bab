#include "jxl/JXLRunner.h"

#include <jxl/thread_parallel_runner_cxx.h>

namespace varnel {

void* JXLThreadRunner() {
    // Only the thread that made it codes with it: the runner runs one job at a time.
    thread_local const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    return runner.get();
}

}  // namespace varnel
