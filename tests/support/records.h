// Training-file records for tests, written from the file format itself: 3074
// bytes, the group byte, the class byte, then the red, green and blue planes
// of 32 x 32 bytes each, row by row. No test framework needed, so the
// end-to-end helper writes its training file with them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

constexpr size_t RECORD_BYTES = 3074;
constexpr int PICTURE_SIDE = 32;
constexpr size_t PLANE_BYTES = 1024;
// Where each plane starts within a record.
constexpr size_t RED_PLANE_AT = 2;
constexpr size_t GREEN_PLANE_AT = RED_PLANE_AT + PLANE_BYTES;
constexpr size_t BLUE_PLANE_AT = GREEN_PLANE_AT + PLANE_BYTES;

using Record = std::vector<uint8_t>;

struct PixelColour {
  uint8_t red, green, blue;
};

// A record whose pixel (x, y) has the colour colourAt(x, y).
template <class ColourAt>
Record pictureRecord(uint8_t group, uint8_t classInGroup, ColourAt colourAt) {
  Record r(RECORD_BYTES);
  r[0] = group;
  r[1] = classInGroup;
  for (int y = 0; y < PICTURE_SIDE; ++y)
    for (int x = 0; x < PICTURE_SIDE; ++x) {
      const PixelColour c = colourAt(x, y);
      const size_t q = static_cast<size_t>(y * PICTURE_SIDE + x);
      r[RED_PLANE_AT + q] = c.red;
      r[GREEN_PLANE_AT + q] = c.green;
      r[BLUE_PLANE_AT + q] = c.blue;
    }
  return r;
}

// Every pixel of one colour.
inline Record solidRecord(uint8_t group, uint8_t classInGroup, uint8_t red, uint8_t green,
                          uint8_t blue) {
  return pictureRecord(group, classInGroup, [=](int, int) {
    return PixelColour{red, green, blue};
  });
}

// Every picture byte `shade`.
inline Record solidRecord(uint8_t group, uint8_t classInGroup, uint8_t shade) {
  return solidRecord(group, classInGroup, shade, shade, shade);
}

// Two label bytes (a CIFAR-100 record's coarse and fine labels, say) and
// picture bytes that differ from their neighbours and with the second label,
// so that a byte moved, lost or rewritten shows.
inline Record patternedRecord(uint8_t first, uint8_t second) {
  Record r(RECORD_BYTES);
  r[0] = first;
  r[1] = second;
  for (size_t i = 2; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + second);
  return r;
}

// The records one after another, then `extra` bytes of `fill` (a partial
// record, say).
inline std::vector<uint8_t> joinRecords(const std::vector<Record>& records, size_t extra = 0,
                                        uint8_t fill = 0) {
  std::vector<uint8_t> all;
  for (const Record& r : records) all.insert(all.end(), r.begin(), r.end());
  all.resize(all.size() + extra, fill);
  return all;
}

// Writes the bytes to `path`, replacing it; false when that fails.
inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}
