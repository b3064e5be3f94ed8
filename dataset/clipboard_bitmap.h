// A bitmap as the Windows clipboard holds it (CF_DIB, CF_DIBV5: an info
// header, colour masks or a palette, then the pixels, without the file's own
// first 14 bytes) made into the bytes of a BMP file, which the picture
// reader then decodes as any other picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The BMP file of the clipboard bitmap; false, with the reason, for a bitmap
// whose header is not one of 40, 56, 108 or 124 bytes, or whose palette or
// pixels are cut short. A colour table beside pixels of 16 or more bits is
// left out; BI_BITFIELDS masks missing after a 40-byte header are taken as
// the plain layout's; and 32-bit pixels after a 40-byte header are opaque,
// their fourth byte spare.
bool bitmapFileOfClipboardBitmap(const uint8_t* bitmap, size_t size, std::vector<uint8_t>& file,
                                 std::string& error);
