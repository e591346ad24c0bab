// The hook through which a conversion reserves the memory of its pictures before they are
// allocated: the size check that comes before every large pixel allocation (CheckImageSize)
// reports the picture to the reservation of the calling thread, when it has one. The thread
// that converts a file sets the reservation for that file; every other thread has none.
#pragma once

#include <cstdint>

namespace varnel {

class IImageMemory {
public:
    virtual ~IImageMemory() = default;
    // Called before bytes of pixels for a width × height picture are allocated: returns once
    // they are reserved, which may mean waiting for other files to give memory back, or raises
    // when they cannot be.
    virtual void Reserve(int64_t width, int64_t height, int64_t bytes) = 0;
};

// The calling thread's reservation, or null.
IImageMemory* ThreadImageMemory();

// Sets the calling thread's reservation (borrowed) for its own lifetime.
class TThreadImageMemory {
public:
    explicit TThreadImageMemory(IImageMemory* memory);
    ~TThreadImageMemory();
    TThreadImageMemory(const TThreadImageMemory&) = delete;
    TThreadImageMemory& operator=(const TThreadImageMemory&) = delete;

private:
    IImageMemory* previous_;
};

}  // namespace varnel
