// The shared random source and the order in which the group network draws.
#include "engine/random.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

TEST(SharedRandom, ClassicSequenceFromAFreshStart) {
  restartSharedRandom();
  for (int32_t expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(sharedRandom(), expected);
  EXPECT_EQ(sharedRandomDrawCount(), 5u);
  restartSharedRandom();
  EXPECT_EQ(sharedRandomDrawCount(), 0u);
  EXPECT_EQ(sharedRandom(), 41);
  ReferenceLcg lcg;
  lcg.next();
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t r = sharedRandom();
    ASSERT_EQ(r, lcg.next()) << i;
    ASSERT_TRUE(r >= 0 && r <= SHARED_RANDOM_MAX);
  }
}

// The group network's convolution layer takes the first 600 numbers and its
// dense layer the next 7840.
TEST(SharedRandom, GroupNetworkDrawsConvolutionThenDense) {
  restartSharedRandom();
  ReferenceLcg lcg;
  const GroupNetwork group;
  EXPECT_EQ(sharedRandomDrawCount(), 8440u);
  const float convMax = 1.0f / 75.0f;
  for (const Volume& filter : group.conv->filters)
    for (int32_t x = 0; x < 5; ++x)
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t z = 0; z < 3; ++z)
          ASSERT_EQ(filter.at(x, y, z), (static_cast<float>(lcg.next()) * convMax) / 32767.0f);
  const float denseLimit = 0.0014012883f;
  for (int32_t n = 0; n < 5; ++n)
    for (int32_t m = 0; m < 1568; ++m)
      ASSERT_EQ(group.dense->weights.at(m, n, 0),
                (static_cast<float>(lcg.next()) * denseLimit) / 32767.0f);
}
