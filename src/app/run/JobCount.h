// How many files a conversion run converts at once when nobody says: one per processor core
// the process may run on.
#pragma once

namespace varnel {

// The number of cores in the process's CPU affinity mask, else the machine's; at least 1.
int DefaultJobCount();

}  // namespace varnel
