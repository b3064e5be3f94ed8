// Pictures in common file formats: read for classification, and written as
// PNG for reports. The reading takes PNG, JPEG (baseline and progressive),
// BMP, GIF (its first frame) and binary PPM/PGM, colour or grey, with or
// without transparency, of any size up to MAX_PICTURE_PIXELS; 16-bit
// channels are taken to 8 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 8192 x 8192 pixels: 256 MiB once decoded, far inside a 32-bit process.
constexpr uint64_t MAX_PICTURE_PIXELS = uint64_t{1} << 26;

// A decoded picture, top row first, 4 bytes a pixel: red, green, blue and
// alpha (255 opaque, 0 transparent).
struct RgbaPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Decodes a picture file's bytes; false, with the reason, for anything else:
// "truncated: ..." for a file that ends before every pixel its headers
// declare (dataset/picture_checks.h), "empty: ..." for a width or height
// below 1, "too large: ..." for more than `maxPixels` pixels, "out of
// memory: ..." when the decoder is refused memory, and "not a picture that
// can be read (...)" with the decoder's reason otherwise.
bool decodePicture(const uint8_t* bytes, size_t size, RgbaPicture& picture, std::string& error,
                   uint64_t maxPixels = MAX_PICTURE_PIXELS);

// 32 x 32 pixels of red, green and blue bytes, top row first.
using SmallPicture = std::array<uint8_t, 32 * 32 * 3>;

// What the recognizer sees of a picture of any size: its centre square (the
// extra column or row of an odd difference goes to the right or bottom),
// every pixel first composed over white, then scaled to 32 x 32 by area. A
// pixel of channel value c and alpha a counts as (c a + 255 (255 - a)) / 255,
// and each pixel of the result is the mean of those values over its part of
// the square, each source pixel weighted by how much of it lies inside that
// part, computed exactly and rounded once to the nearest whole value (halves
// up). So a picture enlarged from 32 x 32 by a whole factor, nearest
// neighbour, comes back exactly.
SmallPicture squarePicture(const RgbaPicture& picture);

// Reads, decodes and squares the picture file at `path`; false, with the
// reason (of the read or of the decoder), when it cannot.
bool readSmallPicture(const std::string& path, SmallPicture& picture, std::string& error);

// The PNG file of `width` x `height` pixels of `channels` bytes each (1 grey,
// 3 red green blue, 4 with alpha), top row first; empty when it cannot be
// made.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, int32_t channels,
                               const uint8_t* pixels);
