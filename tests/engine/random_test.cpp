// The shared random source and the order in which the group network draws.
#include "engine/random.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

// The classic C-runtime generator: its first numbers, and numbers far into
// the sequence (worked out apart from this code base).
TEST(SharedRandom, ClassicSequenceFromAFreshStart) {
  restartSharedRandom();
  for (int32_t expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(sharedRandom(), expected);
  EXPECT_EQ(sharedRandomDrawCount(), 5u);
  restartSharedRandom();
  EXPECT_EQ(sharedRandomDrawCount(), 0u);
  EXPECT_EQ(sharedRandom(), 41);
  const struct {
    uint64_t draw;  // counted from 1
    int32_t value;
  } far[] = {{1000, 12249}, {10000, 18796}, {100000, 1629}};
  int32_t r = 0;
  for (const auto& c : far) {
    while (sharedRandomDrawCount() < c.draw) {
      r = sharedRandom();
      ASSERT_TRUE(r >= 0 && r <= SHARED_RANDOM_MAX);
    }
    EXPECT_EQ(r, c.value) << c.draw;
  }
}

// The group network's convolution layer takes the first 600 numbers (filter 0
// first, x outer, depth inner) and its dense layer the next 7840 (output 0
// first); the first and last weight of each, worked out apart from this
// code base, pin the order and the scaling.
TEST(SharedRandom, GroupNetworkDrawsConvolutionThenDense) {
  restartSharedRandom();
  const GeneralGroupNetwork group;
  EXPECT_EQ(sharedRandomDrawCount(), 8440u);
  EXPECT_EQ(bitsOf(group.conv->filters[0].at(0, 0, 0)), 0x378bf371u);  // draw 1: 41
  EXPECT_EQ(bitsOf(group.conv->filters[7].at(4, 4, 2)), 0x3c139e2bu);  // draw 600: 22142
  EXPECT_EQ(bitsOf(group.dense->weights.at(0, 0, 0)), 0x3a85261cu);
  EXPECT_EQ(bitsOf(group.dense->weights.at(1567, 4, 0)), 0x3a8a9606u);
  for (const Volume& filter : group.conv->filters)
    for (float w : filter.data) ASSERT_TRUE(w >= 0.0f && w <= 1.0f / 75.0f);
  for (float w : group.dense->weights.data) ASSERT_TRUE(w >= 0.0f && w <= 0.0014012883f);
}
