// What a picture file's headers declare, and what of the data they declare
// is missing: the result of each format's structure check.
#pragma once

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
