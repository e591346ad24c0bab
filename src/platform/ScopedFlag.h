// TScopedFlag sets a flag for the length of a scope and gives it back its earlier value when
// the scope ends, also by an exception: re-entry guards and "running now" markers.
#pragma once

namespace varnel {

class TScopedFlag {
public:
    explicit TScopedFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~TScopedFlag() { flag_ = was_; }
    TScopedFlag(const TScopedFlag&) = delete;
    TScopedFlag& operator=(const TScopedFlag&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace varnel
