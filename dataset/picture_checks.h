// What a picture file's headers declare, and whether the file holds every
// pixel they declare. The decoder (stb_image) reads past no buffer, but
// takes whatever is missing for zeros without a word, so a file cut short
// would give a picture of grey or black. These checks follow each format's
// structure from its headers to the end of its pixel data: BMP, GIF (its
// first frame), PNG, JPEG (baseline and progressive) and binary PPM/PGM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dataset/picture_layout.h"

// The structure is not followed past headers that declare more than
// `maxPixels` pixels: such a picture is refused for its extents.
PictureLayout pictureLayout(const uint8_t* bytes, size_t size, uint64_t maxPixels);
