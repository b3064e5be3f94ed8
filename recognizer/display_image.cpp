#include "recognizer/display_image.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/random.h"

void clearDisplayImage(DisplayImage& image) {
  std::memset(image.pixels, 255, sizeof image.pixels);
}

void copyRecordToDisplayImage(DisplayImage& image, const uint8_t* record) {
  const uint8_t* red = record + offsetof(ImageRecord, redPlane);
  const uint8_t* green = record + offsetof(ImageRecord, greenPlane);
  const uint8_t* blue = record + offsetof(ImageRecord, bluePlane);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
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
        const uint32_t r = static_cast<uint32_t>(sharedRandom());
        return records == 0 ? 0 : r % records;
      },
      error);
  if (!record) {
    if (!error.empty()) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return;
  }
  copyRecordToDisplayImage(image, record->data());
}

Volume displayImageToVolume(const DisplayImage& image) {
  Volume input({32, 32, 3});
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t p = 4 * (y * 32 + x);
      input.at(x, y, 0) = static_cast<float>(image.pixels[p + 2]) / 255.0f;
      input.at(x, y, 1) = static_cast<float>(image.pixels[p + 1]) / 255.0f;
      input.at(x, y, 2) = static_cast<float>(image.pixels[p]) / 255.0f;
    }
  return input;
}

int32_t classifyDisplayImage(Network& network, const DisplayImage& image, RecognizerState& state) {
  if (network.layers.empty()) {
    // A group without training records has no network to ask.
    for (float& score : state.scores) score = 0.0f;
    return -1;
  }
  const Volume input = displayImageToVolume(image);
  forwardNetwork(network, input);
  const Volume& output = lastLayer(network).output;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k) state.scores[k] = output[k] * 100.0f;
  int32_t best = -1;
  float m = SCORE_FLOOR;
  for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
    if (state.scores[k] > m) {
      m = state.scores[k];
      best = k;
    }
  return best;
}

void considerGroupAnswer(RecognizerState& state, int32_t group, int32_t choice) {
  if (choice < 0 || choice >= CLASSES_PER_GROUP) return;
  const float v = state.scores[choice];
  if (v > state.bestScore) {
    state.bestScore = v;
    state.bestGroup = group;
    state.bestClass = choice;
  }
}

void clearBestAnswer(RecognizerState& state) {
  state.bestScore = 0.0f;
  state.bestGroup = -1;
  state.bestClass = -1;
}

void classifyAllGroups(NetworkBank& bank, const DisplayImage& image, RecognizerState& state) {
  clearBestAnswer(state);
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    considerGroupAnswer(state, g, classifyDisplayImage(bank.network(g), image, state));
}
