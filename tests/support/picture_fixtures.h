// Picture files made by hand, byte by byte, for the picture tests and the
// fuzzers' seeds: a BMP of 1, 8 or 24 bits a pixel, a GIF and grey JPEGs,
// baseline or progressive. Header-only, no test framework needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A BMP of any extents and bits a pixel (1, 8 with a grey palette, or 24),
// its rows bottom-up and padded to 4 bytes, of pixel value v(x, y) (an index
// of 1 or 8 bits, or grey for 24 bits); `rows` of them are written.
inline std::vector<uint8_t> bmpOf(int32_t width, int32_t height, int bits, int32_t rows,
                                  const std::function<uint8_t(int, int)>& v) {
  const uint32_t palette = bits < 24 ? 4u << bits : 0;
  const uint32_t offset = 54 + palette;
  const int64_t rowBytes = (int64_t{width} * bits + 7) / 8, padded = (rowBytes + 3) / 4 * 4;
  std::vector<uint8_t> f(offset + static_cast<size_t>(padded * rows), 0);
  auto u32 = [&](size_t at, uint32_t n) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(n >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, static_cast<uint32_t>(f.size()));
  u32(10, offset);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(width));
  u32(22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  for (uint32_t i = 0; i < palette / 4; ++i) {
    const uint8_t grey = static_cast<uint8_t>(bits == 1 ? i * 255 : i);
    f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = grey;
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t x = 0; x < width; ++x) {
      const int32_t y = height - 1 - r;
      uint8_t* row = &f[offset + static_cast<size_t>(padded * r)];
      if (bits == 1)
        row[x / 8] |= static_cast<uint8_t>((v(x, y) & 1) << (7 - x % 8));
      else if (bits == 8)
        row[x] = v(x, y);
      else
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v(x, y);
    }
  return f;
}

// A GIF of a grey palette of four shades, pixel index v(x, y): every code
// is 3 bits, each pixel's code after a clear code, so that the table of
// strings never grows.
inline std::vector<uint8_t> gifOf(int32_t width, int32_t height,
                                  const std::function<uint8_t(int, int)>& v) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int32_t n) { f.insert(f.end(), {uint8_t(n & 255), uint8_t(n >> 8)}); };
  u16(width);
  u16(height);
  f.insert(f.end(), {0x81, 0, 0});  // a colour table of 4 entries
  for (uint8_t grey : {0, 85, 170, 255}) f.insert(f.end(), {grey, grey, grey});
  f.push_back(0x2C);
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  f.insert(f.end(), {0, 2});  // no colour table of its own; codes of 2 + 1 bits
  std::vector<uint8_t> codes;
  uint32_t buffer = 0;
  int held = 0;
  auto code = [&](uint32_t c) {
    buffer |= c << held;
    for (held += 3; held >= 8; held -= 8, buffer >>= 8) codes.push_back(uint8_t(buffer & 255));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      code(4);
      code(v(x, y));
    }
  code(5);
  if (held > 0) codes.push_back(uint8_t(buffer & 255));
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    f.push_back(static_cast<uint8_t>(n));
    f.insert(f.end(), codes.begin() + static_cast<ptrdiff_t>(at),
             codes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  f.insert(f.end(), {0, 0x3B});
  return f;
}

// A grey JPEG made by hand, every block of it flat (each DC difference and
// AC band is the one one-bit code "0"): baseline, or progressive with a
// first DC scan and a first AC scan. With a restart interval of one block,
// each block's byte is followed by a restart marker.
inline std::vector<uint8_t> jpegOf(int32_t width, int32_t height, bool progressive, bool restarts) {
  std::vector<uint8_t> f;
  f.reserve(1024);
  f.insert(f.end(), {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0});
  f.resize(f.size() + 64, 1);
  f.insert(f.end(),
           {0xFF, uint8_t(progressive ? 0xC2 : 0xC0), 0, 11, 8, uint8_t(height >> 8),
            uint8_t(height & 255), uint8_t(width >> 8), uint8_t(width & 255), 1, 1, 0x11, 0});
  f.insert(f.end(), {0xFF, 0xC4, 0, 38});
  for (uint8_t kind : {0x00, 0x10}) {  // DC: a difference of 0; AC: the end of the band
    f.insert(f.end(), {kind, 1});
    f.resize(f.size() + 16, 0);
  }
  if (restarts) f.insert(f.end(), {0xFF, 0xDD, 0, 4, 0, 1});
  const int64_t blocks = int64_t{(width + 7) / 8} * ((height + 7) / 8);
  auto scan = [&](uint8_t start, uint8_t end, int bitsPerBlock) {
    f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, start, end, 0});
    if (restarts) {
      for (int64_t b = 0; b < blocks; ++b) {
        if (b > 0) f.insert(f.end(), {0xFF, uint8_t(0xD0 + (b - 1) % 8)});
        f.push_back(static_cast<uint8_t>(0xFF >> bitsPerBlock));
      }
    } else {
      f.resize(f.size() + static_cast<size_t>(blocks * bitsPerBlock / 8), 0);
      if (blocks * bitsPerBlock % 8 != 0)
        f.push_back(static_cast<uint8_t>(0xFF >> (blocks * bitsPerBlock % 8)));
    }
  };
  if (progressive) {
    scan(0, 0, 1);
    scan(1, 63, 1);
  } else {
    scan(0, 63, 2);
  }
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// An 8 x 8 grey JPEG whose 64 coefficients are all 32767 (each a one-bit
// code "0" for a size of 15 bits, then 15 one bits): the decoder's integer
// transform overflows on it.
inline std::vector<uint8_t> jpegOfExtremes() {
  std::vector<uint8_t> f;
  f.reserve(512);
  f.insert(f.end(), {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0});
  f.resize(f.size() + 64, 1);
  f.insert(f.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xC4, 0, 38});
  for (uint8_t kind : {0x00, 0x10}) {
    f.insert(f.end(), {kind, 1});
    f.resize(f.size() + 15, 0);
    f.push_back(kind == 0 ? 15 : 0x0F);
  }
  f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
  for (int k = 0; k < 64; ++k) f.insert(f.end(), {0x7F, 0xFF, 0x00});  // 0xFF is stuffed
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}
