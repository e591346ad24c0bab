// Helpers of the tests of decode contexts: a warning sink that keeps every warning a decode
// gives, in order and with repeats, so that a test can count them; and the cases of a table of
// limits, each a file and one limit set to a value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/DecodeContext.h"

namespace varnel::test {

struct TWarningRecorder : IWarningSink {
    std::vector<std::string> Texts;
    void Warning(const std::string& text) override { Texts.push_back(text); }
};

template <class TFile>
struct TLimitCase {
    const char* What;
    const TFile& File;
    int64_t TDecodeLimits::*Limit;
    int64_t Value;
    const char* Error;  // the refusal's message; empty: the file is read
};

// A context with the default limits but the case's.
template <class TFile>
TDecodeContext ContextOf(const TLimitCase<TFile>& c) {
    TDecodeContext context;
    context.Limits.*c.Limit = c.Value;
    return context;
}

}  // namespace varnel::test
