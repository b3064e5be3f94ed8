#include "tools/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
