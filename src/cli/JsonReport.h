// The command line's report for scripts: one JSON object per file, one per line, with the
// source path, the output path, the outcome and the error text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run/RunOptions.h"

namespace varnel {

// A JSON string literal of the text: quotes, backslashes and control characters escaped;
// valid UTF-8 kept as it is, and each byte XX that is not part of valid UTF-8 given as \udcXX
// (a lone surrogate), so that names which differ only there stay distinct and can be turned
// back into their bytes.
std::string JsonString(std::string_view text);

// {"source":...,"output":...,"status":"converted"|"failed"|"kept"|"stopped"|"not-started","error":...,
// "warnings":[...]}: the output path only for a converted file and the error text only for a
// failed one, else null; the warnings of the file's reading, in order.
std::string JsonReportLine(const std::string& source, const std::string& output, TFileOutcome outcome,
                           const std::string& error, const std::vector<std::string>& warnings = {});

}  // namespace varnel
