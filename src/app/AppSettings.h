// Settings of the desktop program that its windows show.
#pragma once

namespace varnel {

// The address the About window shows and opens as a mail link.
inline constexpr const char* ContactAddress = "varnel@example.org";
// The About window's line with a date and the authors.
inline constexpr const char* DateAndAuthorLine = "2026 by the Varnel developers";
// The About window's line on how the program was made.
inline constexpr const char* HowItWasMadeLine =
    "Written in C++20 with Qt 6, with our own GIF and PNG codecs, zlib and libjpeg.";

}  // namespace varnel
