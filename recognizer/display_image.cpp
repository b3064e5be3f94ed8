/*
 * Moves pictures between three layouts: records with a separate plane for each colour, the
 * four-byte pixels of DisplayImage, and the float volume a network takes. Records and decoded
 * pictures are both brought into DisplayImage first, and displayImageToVolume reads only from
 * there, so both go through the same conversion.
 */
#include "recognizer/display_image.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/random.h"
#include "platform/process.h"

void clearDisplayImage(DisplayImage& image) {
  std::memset(image.pixels, 255, sizeof image.pixels);
}

void copyRecordToDisplayImage(DisplayImage& image, const uint8_t* record) {
  const uint8_t* red = record + offsetof(ImageRecord, redPlane);
  const uint8_t* green = record + offsetof(ImageRecord, greenPlane);
  const uint8_t* blue = record + offsetof(ImageRecord, bluePlane);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // q counts pixels within a plane and p bytes within the picture: x = 5, y = 2 gives q = 69
      // and p = 276.
      const int32_t q = y * 32 + x;
      const int32_t p = 4 * q;
      image.pixels[p] = blue[q];
      image.pixels[p + 1] = green[q];
      image.pixels[p + 2] = red[q];
    }
}

void showRandomSample(DisplayImage& image, const std::string& path) {
  // Only the file's length and the one record shown are read; the draw is
  // taken once the file has opened, as when the whole file was read.
  std::string error;
  const auto record = readChosenRecord(
      path,
      [](uint32_t records) {
        // Drawn before the count is tested, so a count of 0 uses up a number too; the test then
        // keeps the modulo from dividing by zero.
        const uint32_t r = static_cast<uint32_t>(sharedRandom());
        return records == 0 ? 0 : r % records;
      },
      error);
  // Without a record the picture stays as it was.
  if (!record) {
    if (!error.empty())
      std::fprintf(stderr, "%s%s: %s\n", programPrefix().c_str(), path.c_str(), error.c_str());
    return;
  }
  copyRecordToDisplayImage(image, record->data());
}

Volume displayImageToVolume(const DisplayImage& image) {
  Volume input({32, 32, 3});
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t p = 4 * (y * 32 + x);
      // Channel 0 is red, the third byte of a pixel, so the colour order is reversed here.
      input.at(x, y, 0) = static_cast<float>(image.pixels[p + 2]) / 255.0f;
      input.at(x, y, 1) = static_cast<float>(image.pixels[p + 1]) / 255.0f;
      input.at(x, y, 2) = static_cast<float>(image.pixels[p]) / 255.0f;
    }
  return input;
}

DisplayImage displayImageOf(const std::array<uint8_t, 32 * 32 * 3>& picture) {
  DisplayImage image{};
  image.width = 32;
  image.height = 32;
  clearDisplayImage(image);
  for (size_t q = 0; q < 32 * 32; ++q) {
    image.pixels[4 * q] = picture[3 * q + 2];
    image.pixels[4 * q + 1] = picture[3 * q + 1];
    image.pixels[4 * q + 2] = picture[3 * q];
  }
  return image;
}
