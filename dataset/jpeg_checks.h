// The structure check of a JPEG (baseline or progressive), for
// dataset/picture_checks.h: the marker segments one after the other from the
// start marker, and each scan's entropy-coded data walked code by code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dataset/picture_layout.h"

// `bytes` starts with a start marker (0xFF 0xD8, after any fill bytes).
PictureLayout jpegLayout(const uint8_t* bytes, size_t size, uint64_t maxPixels);
