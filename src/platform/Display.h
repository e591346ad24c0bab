// Facts about "the display" that formats ask about. Varnel answers the same everywhere (32 bits
// per pixel) so that the same input always gives the same output; tests may set a lower depth
// to exercise the low-colour paths.
#pragma once

namespace varnel {

int DisplayBitsPerPixel();
void SetDisplayBitsPerPixel(int bitsPerPixel);

}  // namespace varnel
