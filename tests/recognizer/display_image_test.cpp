#include "recognizer/display_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/random.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(DisplayImageTest, ClearedPictureIsWhiteAndConvertsToOnes) {
  DisplayImage image{};
  clearDisplayImage(image);
  for (uint8_t b : image.pixels) ASSERT_EQ(b, 255);
  const Volume input = displayImageToVolume(image);
  ASSERT_EQ(input.size(), (VolumeSize{32, 32, 3}));
  for (float v : input.data) ASSERT_EQ(v, 1.0f);
}

// Pixel (x, y) of the picture and its first byte there: 4 * (32 * y + x).
struct PixelAt {
  int x, y;
  size_t byte;
};
const PixelAt PIXELS[] = {{0, 0, 0},    {3, 1, 140},   {1, 3, 388},
                          {31, 0, 124}, {0, 31, 3968}, {31, 31, 4092}};

TEST(DisplayImageTest, PixelBytesAreBlueGreenRedButChannelsRedGreenBlue) {
  // 51, 102 and 204 are 0.2, 0.4 and 0.8 of 255: the network sees the floats
  // nearest those.
  for (const PixelAt& p : PIXELS) {
    DisplayImage image{};
    image.pixels[p.byte] = 51;       // blue
    image.pixels[p.byte + 1] = 102;  // green
    image.pixels[p.byte + 2] = 204;  // red
    image.pixels[p.byte + 3] = 99;   // spare: not looked at
    const Volume input = displayImageToVolume(image);
    EXPECT_EQ(input.at(p.x, p.y, 0), 0.8f) << p.x << ", " << p.y;
    EXPECT_EQ(input.at(p.x, p.y, 1), 0.4f) << p.x << ", " << p.y;
    EXPECT_EQ(input.at(p.x, p.y, 2), 0.2f) << p.x << ", " << p.y;
    EXPECT_EQ(std::count(input.data.begin(), input.data.end(), 0.0f), 32 * 32 * 3 - 3)
        << p.x << ", " << p.y;
  }
}

TEST(DisplayImageTest, RecordPixelsLandInTheirPlaceAndSpareBytesStay) {
  // Pixel (x, y) is record byte 2 + 32 * y + x of the red plane, 1024 on of
  // the green one, 2048 on of the blue one.
  const struct {
    PixelAt at;
    size_t red;
  } cases[] = {{PIXELS[0], 2}, {PIXELS[1], 37}, {PIXELS[2], 99}, {PIXELS[5], 1025}};
  for (const auto& c : cases) {
    Record record = solidRecord(4, 2, 0);
    record[c.red] = 10;
    record[c.red + 1024] = 20;
    record[c.red + 2048] = 30;
    DisplayImage image{};
    clearDisplayImage(image);
    copyRecordToDisplayImage(image, record.data());
    for (size_t b = 0; b < sizeof image.pixels; ++b) {
      uint8_t expected = b % 4 == 3 ? 255 : 0;  // the spare bytes are left as they were
      if (b == c.at.byte) expected = 30;
      if (b == c.at.byte + 1) expected = 20;
      if (b == c.at.byte + 2) expected = 10;
      ASSERT_EQ(image.pixels[b], expected)
          << "byte " << b << " for pixel " << c.at.x << ", " << c.at.y;
    }
  }
}

TEST(DisplayImageTest, ShownRecordFeedsTheNetworkWhatItsTrainingSampleHolds) {
  const Record record = pictureRecord(4, 2, [](int x, int y) {
    return PixelColour{static_cast<uint8_t>(x + 7 * y), static_cast<uint8_t>(y * 8),
                       static_cast<uint8_t>(255 - x)};
  });
  DisplayImage image{};
  copyRecordToDisplayImage(image, record.data());
  EXPECT_EQ(displayImageToVolume(image).data, sampleFromRecord(record.data()).image.data);
}

using ShowRandomSampleTest = TempFolderTest;

TEST_F(ShowRandomSampleTest, DrawIsReducedModuloTheWholeRecords) {
  // Three whole records (red 1, 2, 3) and a partial fourth. The source's
  // first draws are 41, 18467, 6334, 26500, 19169 and 15724, which leave 2,
  // 2, 1, 1, 2 and 1 over 3 (and 1, 3, 2, ... over 4).
  const std::string path = writeRecords(
      {solidRecord(0, 0, 1, 0, 0), solidRecord(0, 0, 2, 0, 0), solidRecord(0, 0, 3, 0, 0)}, 100);
  restartSharedRandom();
  DisplayImage image{};
  clearDisplayImage(image);
  for (int red : {3, 3, 2, 2, 3, 2}) {
    showRandomSample(image, path);
    EXPECT_EQ(image.pixels[2], red);
    EXPECT_EQ(image.pixels[3], 255);
  }
  EXPECT_EQ(sharedRandomDrawCount(), 6u);

  const std::string single = writeRecords({solidRecord(0, 0, 42, 43, 44)}, 0, "one.bin");
  for (int i = 0; i < 3; ++i) {
    showRandomSample(image, single);
    EXPECT_EQ(image.pixels[0], 44);
    EXPECT_EQ(image.pixels[2], 42);
  }
}

TEST_F(ShowRandomSampleTest, UnusableFileLeavesThePicture) {
  DisplayImage image{};
  clearDisplayImage(image);
  image.pixels[5] = 7;
  DisplayImage before = image;
  // Missing: no draw. Readable without a whole record: the draw is taken.
  const struct {
    std::string path;
    uint64_t draws;
  } cases[] = {{pathOf("missing.bin"), 0},
               {writeRecords({}, 0, "empty.bin"), 1},
               {writeRecords({}, RECORD_SIZE - 1, "short.bin"), 1}};
  for (const auto& c : cases) {
    restartSharedRandom();
    ::testing::internal::CaptureStderr();
    showRandomSample(image, c.path);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sharedRandomDrawCount(), c.draws) << c.path;
    EXPECT_EQ(std::memcmp(image.pixels, before.pixels, sizeof image.pixels), 0) << c.path;
  }
}

#if defined(__linux__)
// Bytes this process has read through read(2) so far.
uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A Tab reads the file's length and the one record it shows, not the file:
// 20 Tabs on a 6 MB file read well under one copy of it.
TEST_F(ShowRandomSampleTest, ReadsOnlyTheRecordItShows) {
  std::vector<Record> records;
  for (int i = 0; i < 2000; ++i)
    records.push_back(solidRecord(0, 0, static_cast<uint8_t>(i % 256)));
  const std::string path = writeRecords(records);
  restartSharedRandom();
  DisplayImage image{};
  const uint64_t before = bytesReadSoFar();
  ASSERT_GT(before, 0u) << "no read count in /proc/self/io";
  for (int i = 0; i < 20; ++i) showRandomSample(image, path);
  const uint64_t read = bytesReadSoFar() - before;
  EXPECT_LT(read, 20u * 16384u) << read << " bytes read";
  // The 20th draw is 5436: record 1436 of 2000, whose shade is 1436 % 256.
  EXPECT_EQ(image.pixels[2], 156);
}
#endif

}  // namespace
