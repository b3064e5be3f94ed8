// Real training of one group network: 100000 steps, seconds in a release
// build but far longer under the sanitizers, so debug builds skip it.
#include <gtest/gtest.h>

#include <tuple>

#include "recognizer/display_image.h"
#include "recognizer/group_trainer.h"
#include "test_files.h"

namespace {

using RealTrainingTest = TempDirTest;

#ifdef NDEBUG
TEST_F(RealTrainingTest, RealTrainingLearnsTwoPictures) {
  const std::string path = write({solidRecord(0, 1, 200, 30, 30), solidRecord(0, 3, 30, 30, 200)});
  Network network;
  ::testing::internal::CaptureStdout();
  trainGroupNetwork(network, 0, path);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
  RecognizerState state;
  for (auto [red, blue, expected] : {std::tuple{200, 30, 1}, std::tuple{30, 200, 3}}) {
    DisplayImage image{};
    const auto r = solidRecord(0, 0, static_cast<uint8_t>(red), 30, static_cast<uint8_t>(blue));
    copyRecordToDisplayImage(image, r.data());
    EXPECT_EQ(classifyDisplayImage(network, image, state), expected);
  }
}
#else
TEST(RealTrainingTest, RealTrainingLearnsTwoPictures) {
  GTEST_SKIP() << "release builds only";
}
#endif

}  // namespace
