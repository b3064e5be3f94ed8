// How many training threads: the setting, the processors, the limits.
#include "recognizer/training_threads.h"

#include <gtest/gtest.h>

namespace {

TEST(TrainingThreads, SettingOrProcessorsWithinOneToTheLimit) {
  struct Case {
    const char* setting;
    int32_t processors, expected;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, 4, 4, false},
      {nullptr, 1, 1, false},
      {nullptr, 64, MAX_TRAINING_THREADS, false},
      {"1", 16, 1, false},
      {"3", 16, 3, false},
      {"20", 2, MAX_TRAINING_THREADS, false},
      {"500", 2, MAX_TRAINING_THREADS, false},
      {"0", 6, 6, true},
      {"-2", 6, 6, true},
      {"", 6, 6, true},
      {"4x", 6, 6, true},
      {"many", 64, MAX_TRAINING_THREADS, true},
      {"99999999999999999999999", 3, 3, true},
  };
  for (const Case& c : cases) {
    std::string warning;
    EXPECT_EQ(trainingThreadsFrom(c.setting, c.processors, warning), c.expected)
        << (c.setting ? c.setting : "unset");
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    if (c.warns) {
      EXPECT_EQ(warning.rfind("NN_TRAINING_THREADS=", 0), 0u) << warning;
    }
  }
  EXPECT_GE(availableProcessors(), 1);
}

}  // namespace
