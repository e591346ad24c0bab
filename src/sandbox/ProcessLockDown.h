// What a decoding helper does to itself before it reads a single byte of a picture: it keeps
// only its channel and standard error, leaves the program's namespaces where the system lets
// it, takes its address-space limit, and installs the system-call filter that leaves it no way
// to the file system, the network or other processes.
#pragma once

#include <cstdint>

namespace varnel {

// Closes every descriptor above the channel's.
void CloseDescriptorsAbove(int descriptor);
// Moves the process into user, network and mount namespaces of its own; false when the system
// does not allow it (a container, a kernel setting), and nothing changed.
bool EnterOwnNamespaces();
// The address space limit, in bytes (0: none); never above the limit the process already has.
// Sanitizer builds keep none: their shadow memory takes terabytes of address space.
void LimitAddressSpace(int64_t bytes);
// From here on, the process may read its channel, write to the channel and to standard error,
// map and close what comes through the channel (memory files), manage its memory
// (never executable), run threads of its own, signal itself and end; every other call fails
// with EPERM (clone3 with ENOSYS, so that the C library takes clone, whose flags can be
// checked). Raises Exception when the filter cannot be installed.
void ApplySystemCallFilter(int channelDescriptor);

}  // namespace varnel
