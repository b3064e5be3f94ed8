#include "engine/volume.h"

#include <gtest/gtest.h>

TEST(Volume, IndexRule) {
  Volume v({3, 2, 2});
  EXPECT_EQ(v.index(1, 1, 1), 10u);
  EXPECT_EQ(v.index(2, 1, 0), 5u);
}
