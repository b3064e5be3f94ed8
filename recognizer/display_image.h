// The picture the window shows and classifies: clearing it, copying a
// training record into it, the random record Tab shows, and the network
// input it makes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dataset/training_file.h"
#include "engine/volume.h"

// 32 x 32 pixels, top row first, 4 bytes a pixel: blue, green, red, spare.
struct DisplayImage {
  uint8_t pixels[4096];
  int32_t width;
  int32_t height;
};

void clearDisplayImage(DisplayImage& image);

// Copies record bytes (at least RECORD_SIZE) into the picture; spare bytes kept.
void copyRecordToDisplayImage(DisplayImage& image, const uint8_t* record);

// Copies a random record of the training file into the picture (what Tab
// shows); one draw of the shared random source.
void showRandomSample(DisplayImage& image, const std::string& path = TRAINING_FILE_PATH);

// (32, 32, 3) network input: red, green, blue channels, byte / 255.
Volume displayImageToVolume(const DisplayImage& image);

// The picture as the window would show it (spare bytes 255) of 32 x 32 pixels
// of red, green and blue bytes, top row first (a decoded picture file's
// SmallPicture).
DisplayImage displayImageOf(const std::array<uint8_t, 32 * 32 * 3>& picture);
