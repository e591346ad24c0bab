/*
 * Keeps one reservation pointer per thread; each scope restores the pointer it found, so nested
 * scopes must end innermost first.
 */
#include "platform/ImageMemory.h"

namespace varnel {

namespace {

thread_local IImageMemory* threadMemory = nullptr;

}  // namespace

IImageMemory* ThreadImageMemory() { return threadMemory; }

TThreadImageMemory::TThreadImageMemory(IImageMemory* memory) : previous_(threadMemory) { threadMemory = memory; }

TThreadImageMemory::~TThreadImageMemory() { threadMemory = previous_; }

}  // namespace varnel
