#include "recognizer/classification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/dense.h"
#include "engine/random.h"

namespace {

// A group network whose five outputs on a white picture are
// sigmoid(3072 * w[k]): each filter passes on twice the picture's red
// (2 everywhere), and output k weighs 1536 of the 1568 pooled values by w[k]
// and the rest by 0. Every partial sum is exact.
void makeNetwork(GroupNetwork& network, const float (&w)[5]) {
  RandomSource scratch;
  network = makeGroupNetwork(RECORD_IMAGE_SIZE, scratch);
  for (Volume& filter : network.convolution.filters) {
    for (float& v : filter.data) v = 0.0f;
    filter.at(0, 0, 0) = 2.0f;
  }
  const int32_t inputs = network.dense.weights.x;
  for (int k = 0; k < 5; ++k)
    for (int m = 0; m < inputs; ++m) network.dense.weights[k * inputs + m] = m < 1536 ? w[k] : 0.0f;
}

DisplayImage whitePicture() {
  DisplayImage image{};
  clearDisplayImage(image);
  return image;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 100 sigmoid(3072 w) for the weights the cases use, from the logistic
// function's known values: 1 / (1 + e^-3) = 0.952574..., 1 / (1 + e^-6) =
// 0.997527..., 1 / (1 + e^-1.5) = 0.817574...; e^-3072 is beyond float.
float expectedScore(float w) {
  if (std::isnan(w)) return NaN;
  if (w == 0.0f) return 50.0f;
  if (w == 0x1p-10f) return 95.25741f;
  if (w == -0x1p-10f) return 4.742587f;
  if (w == 0x1p-9f) return 99.75274f;
  if (w == 0x1p-11f) return 81.75745f;
  if (w == -1.0f) return 0.0f;
  ADD_FAILURE() << "no known score for weight " << w;
  return 0.0f;
}

struct ChoiceCase {
  const char* name;
  float w[5];
  int32_t expected;
};

TEST(ClassifyDisplayImageTest, ChoosesTheStrictlyHighestLowestIndexFirst) {
  const ChoiceCase cases[] = {
      {"all equal: class 0", {0, 0, 0, 0, 0}, 0},
      {"a single best", {-0x1p-10f, 0x1p-10f, 0, 0x1p-9f, 0}, 3},
      {"tie of the best two", {0, 0x1p-10f, 0, 0, 0x1p-10f}, 1},
      {"all outputs 0", {-1, -1, -1, -1, -1}, -1},
      {"NaN never wins", {NaN, -1, NaN, -1, -1}, -1},
      {"NaN beside a number", {NaN, -1, 0, NaN, 0}, 2},
  };
  const DisplayImage image = whitePicture();
  for (const ChoiceCase& c : cases) {
    GroupNetwork network;
    makeNetwork(network, c.w);
    ClassAnswer answer;
    EXPECT_EQ(classifyDisplayImage(network, image, answer), c.expected) << c.name;
    for (int k = 0; k < 5; ++k) {
      const float expected = expectedScore(c.w[k]);
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(answer.scores[k])) << c.name;
      else
        EXPECT_NEAR(answer.scores[k], expected, 1e-4f) << c.name << k;
    }
  }
  GroupNetwork empty;
  ClassAnswer answer;
  answer.scores[2] = 40.0f;
  EXPECT_EQ(classifyDisplayImage(empty, image, answer), -1);
  EXPECT_EQ(answer.scores[2], 0.0f);
}

TEST(ClassifyAllGroupsTest, BestOverGroupsLowestGroupOnTies) {
  NetworkBank bank;
  // Group 3 and group 7 both reach sigmoid(3) on class 2; group 9 gives
  // no answer; group 0 has no network; the rest score 50.
  for (int g = 1; g < GROUP_COUNT; ++g) {
    float w[5] = {0, 0, 0, 0, 0};
    if (g == 3 || g == 7) w[2] = 0x1p-10f;
    if (g == 9) std::fill(w, w + 5, -1.0f);
    if (g == 19) w[4] = 0x1p-11f;
    makeNetwork(bank.network(g), w);
  }
  const ClassAnswer answer = classifyAllGroups(bank, whitePicture());
  EXPECT_EQ(answer.group, 3);
  EXPECT_EQ(answer.classInGroup, 2);
  EXPECT_NEAR(answer.score, expectedScore(0x1p-10f), 1e-4f);
  // The scores left behind are group 19's, whichever group won.
  EXPECT_NEAR(answer.scores[4], expectedScore(0x1p-11f), 1e-4f);
  EXPECT_EQ(answer.scores[0], 50.0f);
}

TEST(ClassifyAllGroupsTest, NoAnswerAnywhere) {
  NetworkBank bank;
  for (int g = 0; g < GROUP_COUNT; g += 2) makeNetwork(bank.network(g), {-1, -1, -1, -1, -1});
  const ClassAnswer answer = classifyAllGroups(bank, whitePicture());
  EXPECT_EQ(answer.group, -1);
  EXPECT_EQ(answer.classInGroup, -1);
  EXPECT_EQ(answer.score, 0.0f);
}

// A group's choice outside its five classes is no answer, and no score of
// it is read (the answer after this one holds a score that would win).
TEST(ConsiderGroupAnswerTest, OnlyAChoiceAmongTheFiveClassesCounts) {
  ClassAnswer answers[2];
  answers[0].scores[1] = 10.0f;
  answers[1].group = 0x7F000000;  // as a float, 1.7e38
  for (int32_t choice : {-1, CLASSES_PER_GROUP}) {
    considerGroupAnswer(answers[0], 4, choice);
    EXPECT_EQ(answers[0].group, -1) << choice;
    EXPECT_EQ(answers[0].score, 0.0f) << choice;
  }
  considerGroupAnswer(answers[0], 4, 1);
  EXPECT_EQ(answers[0].group, 4);
  EXPECT_EQ(answers[0].classInGroup, 1);
  EXPECT_EQ(answers[0].score, 10.0f);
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
