// What a decoding helper does to itself before it reads a single byte of a picture: it keeps
// only its channel and standard error, leaves the program's namespaces where the system lets
// it, takes its address-space limit, and installs the system-call filter that leaves it no way
// to the file system, the network or other processes; one that draws text keeps a view of the
// system's fonts, read-only, and nothing else of the file system.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace varnel {

// Closes every descriptor above the channel's.
void CloseDescriptorsAbove(int descriptor);
// The descriptors lead to the null device from here on.
void LeadNowhere(std::initializer_list<int> descriptors);
// Every descriptor above the one given that could be written to and is no event counter (a
// socket a toolkit opened, a file opened for writing) leads to the null device from here on.
void LeadNowhereButEventCounters(int above);
// Moves the process into user, network and mount namespaces of its own, where it keeps its user
// and group ids; false when the system does not allow it (a container, a kernel setting), and
// nothing changed. The process must have one thread.
bool EnterOwnNamespaces();
// In the user and mount namespaces EnterOwnNamespaces made: the file system becomes an empty
// one that shows the folders (and what lies in them) read-only, and nothing else; the process
// keeps its own user and group ids there. False when the system refuses a step: the process
// may then see part of the new file system, and its filter alone holds.
bool ShowOnlyFolders(const std::vector<std::string>& folders);
// Whether the process runs one thread: a thread started before ReadOnlyBeneath would escape it.
bool SingleThreaded();
// From here on, the process (and the threads it starts) may read the files and list the folders
// beneath the folders given and reach nothing else of the file system, whatever it sees of it;
// the kernel keeps it so (Landlock). False when the kernel has no such rules: nothing changed.
// After ShowOnlyFolders, which it would forbid.
bool ReadOnlyBeneath(const std::vector<std::string>& folders);
// The address space limit, in bytes (0: none); never above the limit the process already has.
// Sanitizer builds keep none: their shadow memory takes terabytes of address space.
void LimitAddressSpace(int64_t bytes);
// From here on, the process may read its channel, write to the channel and to standard error,
// map and close what comes through the channel (memory files), manage its memory
// (never executable), run threads of its own, signal itself and end; every other call fails
// with EPERM (clone3 with ENOSYS, so that the C library takes clone, whose flags can be
// checked). A helper that reads fonts may besides open files for reading only, read every
// descriptor it holds, look at files and folders (their status, their entries, where a link
// leads), and make and write the event counters its toolkit's threads wake each other with
// (writes to any descriptor above standard error, of which it holds no other writable one); it
// still creates, changes and executes no file. Raises Exception when the filter
// cannot be installed.
void ApplySystemCallFilter(int channelDescriptor, bool readsFonts = false);

}  // namespace varnel
