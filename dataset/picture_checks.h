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

struct PictureLayout {
  // The extents the headers declare, when the format is one of the above
  // and its header is there; a BMP whose rows run from the top has its
  // height made positive.
  bool extentsKnown = false;
  int64_t width = 0;
  int64_t height = 0;
  // A header that cannot be read as it stands, whatever the extents: the
  // whole reason, or empty.
  std::string damage;
  // What is missing of the data the headers declare ("truncated: ..."), or
  // empty when the file holds all of it or the format is not one checked.
  std::string shortfall;
};

// The structure is not followed past headers that declare more than
// `maxPixels` pixels: such a picture is refused for its extents.
PictureLayout pictureLayout(const uint8_t* bytes, size_t size, uint64_t maxPixels);
