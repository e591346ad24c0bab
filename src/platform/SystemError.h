// The system's own words for a failed call, added to a message so that the user learns why
// ("Cannot create file out.BMP: Permission denied").
#pragma once

#include <string>

namespace varnel {

// The text the C library gives for an errno value.
std::string SystemErrorText(int code);
// The message followed by ": " and the text of the code; the message alone for code 0.
std::string WithSystemReason(const std::string& message, int code);

}  // namespace varnel
