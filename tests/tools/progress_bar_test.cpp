// The progress bar's line: the groups done, the bar filled by the steps, and
// no time left to tell before any step is done.
#include "tools/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressBar, DrawsTheGroupsTheStepsAndNoTimeLeftBeforeAnyStep) {
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(100, 4, true);
    bar.groupDone();
    bar.stepsDone = 50;
    bar.groupDone();
  }
  const std::string drawn = testing::internal::GetCapturedStderr();
  EXPECT_NE(drawn.find("\r[........................] groups 1/4  0 steps/s  -- left\033[K"),
            std::string::npos)
      << drawn;
  EXPECT_NE(drawn.find("\r[############............] groups 2/4  "), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << "the line is wiped at the end";
}

TEST(ProgressBar, DrawsNothingWhenNotEnabled) {
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(100, 4, false);
    bar.groupDone();
    bool wrote = false;
    bar.printAround([&wrote] { wrote = true; });
    EXPECT_TRUE(wrote);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
