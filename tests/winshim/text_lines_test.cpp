// How DrawTextA breaks a line wider than its rectangle, with a font of 6
// pixels a character.
#include "winshim/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs breakIntoLines over a table of texts and widths, with a fixed measure so that every break
// can be worked out by hand.
int sixEach(const std::string& text) {
  return 6 * static_cast<int>(text.size());
}

// Width 120 holds 20 characters: "results: aquarium" takes 17 and " fish" would make it 22, so the
// line ends before that space, which is dropped. In the last row 3 pixels hold no whole character,
// yet each line takes one, or breaking would not advance.
TEST(BreakIntoLines, AtTheLastSpaceThatFitsAndLongWordsAtACharacter) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* what;
    std::string text;
    int width;
    Lines lines;
  } cases[] = {
      {"fits", "results: otter 99.8", 114, {"results: otter 99.8"}},
      {"empty", "", 10, {""}},
      {"at the last space that fits",
       "results: aquarium fish 100.0 confidence",
       120,
       {"results: aquarium", "fish 100.0", "confidence"}},
      {"a word that just fits ends the line", "ab cd ef", 30, {"ab cd", "ef"}},
      {"the spaces at a break start no line", "ab   cd", 18, {"ab", "cd"}},
      {"a word wider than the line is cut", "a abcdefgh b", 24, {"a", "abcd", "efgh", "b"}},
      {"a long first word too", "abcdefg", 18, {"abc", "def", "g"}},
      {"one character at least", "abc", 3, {"a", "b", "c"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(breakIntoLines(c.text, c.width, sixEach), c.lines) << c.what;
}

}  // namespace
