#include "recognizer/display_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/random.h"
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

TEST(DisplayImageTest, PixelBytesAreBlueGreenRedButChannelsRedGreenBlue) {
  DisplayImage image{};
  for (int q = 0; q < 1024; ++q) {
    image.pixels[4 * q] = 255;                          // blue
    image.pixels[4 * q + 1] = static_cast<uint8_t>(q);  // green
    image.pixels[4 * q + 2] = 0;                        // red
    image.pixels[4 * q + 3] = 99;                       // spare: ignored
  }
  const Volume input = displayImageToVolume(image);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(input.at(x, y, 0), 0.0f);
      EXPECT_EQ(input.at(x, y, 1), static_cast<float>((y * 32 + x) % 256) / 255.0f);
      EXPECT_EQ(input.at(x, y, 2), 1.0f);
    }
}

TEST(DisplayImageTest, RecordCopyKeepsSpareBytesAndMatchesTheSample) {
  std::vector<uint8_t> record = solidRecord(4, 2, 0, 0, 0);
  for (int q = 0; q < 1024; ++q) {
    record[2 + q] = static_cast<uint8_t>(q);
    record[1026 + q] = static_cast<uint8_t>(q / 4);
    record[2050 + q] = static_cast<uint8_t>(255 - q % 256);
  }
  DisplayImage image{};
  clearDisplayImage(image);
  copyRecordToDisplayImage(image, record.data());
  for (int q = 0; q < 1024; ++q) {
    EXPECT_EQ(image.pixels[4 * q], record[2050 + q]);
    EXPECT_EQ(image.pixels[4 * q + 1], record[1026 + q]);
    EXPECT_EQ(image.pixels[4 * q + 2], record[2 + q]);
    EXPECT_EQ(image.pixels[4 * q + 3], 255);
  }
  // The picture feeds the network exactly what the training sample holds.
  EXPECT_EQ(displayImageToVolume(image).data, sampleFromRecord(record.data()).image.data);
}

using ShowRandomSampleTest = TempFolderTest;

TEST_F(ShowRandomSampleTest, DrawIsReducedModuloTheWholeRecords) {
  // Three whole records (red 1, 2, 3) and a partial fourth.
  const std::string path = writeRecords(
      {solidRecord(0, 0, 1, 0, 0), solidRecord(0, 0, 2, 0, 0), solidRecord(0, 0, 3, 0, 0)}, 100);
  restartSharedRandom();
  std::vector<int32_t> draws;
  for (int i = 0; i < 6; ++i) draws.push_back(sharedRandom());
  restartSharedRandom();
  DisplayImage image{};
  clearDisplayImage(image);
  for (int32_t r : draws) {
    showRandomSample(image, path);
    EXPECT_EQ(image.pixels[2], r % 3 + 1);
    EXPECT_EQ(image.pixels[3], 255);
  }
  EXPECT_EQ(sharedRandomDrawCount(), draws.size());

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

TEST(ClassLabelTest, HundredLabelsInTheirSlots) {
  EXPECT_STREQ(classLabel(19, 0), "lawn - mower");
  EXPECT_STREQ(classLabel(1, 0), "aquarium fish");
  EXPECT_STREQ(classLabel(0, 0), "beaver");
  EXPECT_STREQ(classLabel(5, 1), "computer keyboard");
  EXPECT_STREQ(classLabel(18, 3), "pickup truck");
  EXPECT_STREQ(classLabel(19, 4), "tractor");
  for (int slot = 0; slot < 100; ++slot) {
    const char* label = CLASS_LABELS.labels[slot];
    const size_t n = std::strlen(label);
    EXPECT_GT(n, 1u) << slot;
    for (size_t i = n; i < 80; ++i) ASSERT_EQ(label[i], 0) << slot;
    EXPECT_EQ(classLabel(slot / 5, slot % 5), label);
  }
  for (auto [g, k] : {std::pair{-1, 0}, std::pair{20, 0}, std::pair{0, 5}, std::pair{0, -1}})
    EXPECT_STREQ(classLabel(g, k), "");
}

}  // namespace
