// The thread pool libjxl codes with: one per calling thread, made on its first picture and kept
// for its next ones, so that a batch of files does not start and stop the library's threads for
// each of them.
#pragma once

namespace varnel {

// The calling thread's runner, for JxlThreadParallelRunner; null when it cannot be made.
void* JXLThreadRunner();

}  // namespace varnel
