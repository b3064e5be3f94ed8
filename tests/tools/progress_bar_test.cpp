// The progress bar's line: the groups done, the bar filled by the steps, and
// no time left to tell before any step is done.
#include "tools/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/transfer_bar.h"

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
  // With or without the terminal's escape codes (a console that takes none
  // on Windows), each drawing starts over from the line's start.
  EXPECT_NE(drawn.find("\rnnet: [........................] groups 1/4  0 steps/s  -- left"),
            std::string::npos)
      << drawn;
  EXPECT_NE(drawn.find("\rnnet: [############............] groups 2/4  "), std::string::npos)
      << drawn;
  const std::string last = drawn.substr(drawn.find_last_of('\r') + 1);
  EXPECT_TRUE(last.empty() || last == "\033[K") << "the line is wiped at the end";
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

// A terminal without escape codes is redrawn with a carriage return and
// spaces over what is left of the longer line before: it never sees an escape.
TEST(ProgressBarRedraw, CoversTheOldLineWithOrWithoutEscapes) {
  struct Case {
    std::string line;
    size_t previous;
    bool escapes;
    std::string redraw;
    std::string wipe;
  };
  const Case cases[] = {
      {"[##..] 1/2", 0, true, "\r[##..] 1/2\033[K", "\r\033[K"},
      {"[##..] 1/2", 14, true, "\r[##..] 1/2\033[K", "\r\033[K"},
      {"[##..] 1/2", 0, false, "\r[##..] 1/2", "\r\r"},
      {"[##..] 1/2", 10, false, "\r[##..] 1/2", "\r          \r"},
      {"[##..] 1/2", 14, false, "\r[##..] 1/2    ", "\r              \r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + (c.escapes ? " escapes" : " spaces"));
    EXPECT_EQ(barRedraw(c.line, c.previous, c.escapes), c.redraw);
    EXPECT_EQ(barWipe(c.previous, c.escapes), c.wipe);
  }
}

// Which terminals get the escape code: on Windows none, whatever TERM says
// (Wine hands down the Linux one, and its console prints the code raw after
// taking the escape-code mode); elsewhere any TERM but none, "" and "dumb".
TEST(ProgressBarRedraw, UsesEscapesOnlyWhereTheyAreKnownToWork) {
#ifdef _WIN32
  const bool elsewhere = false;
#else
  const bool elsewhere = true;
#endif
  const struct {
    const char* term;
    bool escapes;
  } cases[] = {{"xterm-256color", elsewhere},
               {"linux", elsewhere},
               {"dumb", false},
               {"", false},
               {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "no TERM");
    EXPECT_EQ(terminalTakesEscapes(c.term), c.escapes);
  }
}

// The bytes both bars write, with TERM saying xterm: on Windows not one
// escape, each drawing over the last with a carriage return and spaces.
TEST(ProgressBarRedraw, BarBytesHoldNoEscapeOnWindows) {
#ifdef _WIN32
  _putenv("TERM=xterm");
#else
  setenv("TERM", "xterm", 1);
#endif
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(100, 20, true);
    bar.groupDone();
    bar.printAround([] { std::fputs("a line\n", stderr); });
    bar.stepsDone = 100;
    bar.groupDone();
  }
  {
    TransferBar transfer(true);
    transfer.start(0, 1000);
    transfer.wipe();
    transfer.start(0, 100);
  }
  const std::string drawn = testing::internal::GetCapturedStderr();
  EXPECT_NE(drawn.find("\rnnet: [########################] groups 2/20"), std::string::npos)
      << drawn;
  EXPECT_NE(drawn.find("\rnnet: [........................] 0.0/0.0 MB"), std::string::npos)
      << drawn;
#ifdef _WIN32
  EXPECT_EQ(drawn.find('\033'), std::string::npos) << drawn;
  // The line before a message is covered with spaces, then the message starts
  // at the line's start.
  EXPECT_NE(drawn.find("   \ra line\n"), std::string::npos) << drawn;
#else
  EXPECT_NE(drawn.find("\r\033[Ka line\n"), std::string::npos) << drawn;
#endif
}

// The download's bar: bytes of the whole, the rate of what came in this run
// (not of what a resumed run found), and the time left at that rate.
TEST(TransferBarLine, ShowsBytesRateAndTimeLeft) {
  const struct {
    uint64_t have;
    int64_t total;
    uint64_t transferred;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 161000000, 0, 0.0, "nnet: [........................] 0.0/161.0 MB  0.0 MB/s  -- left"},
      {80500000, 161000000, 40250000, 10.0,
       "nnet: [############............] 80.5/161.0 MB  4.0 MB/s  0m20s left"},
      {161000000, 161000000, 161000000, 40.25,
       "nnet: [########################] 161.0/161.0 MB  4.0 MB/s  0m00s left"},
      {2500000, -1, 2500000, 1.0, "nnet: [........................] 2.5 MB  2.5 MB/s  -- left"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transferBarLine(c.have, c.total, c.transferred, c.seconds), c.line);
}

}  // namespace
