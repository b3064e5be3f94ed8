/*
 * Compares the messages shown to users with their exact wording, one row for each variation, so
 * that a changed word, comma or plural fails.
 */
#include "recognizer/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sentences that every front end says alike, word for word.
TEST(Messages, AreWordForWord) {
  // Workers are passed counting from 0 but named from 1: index 3 reads as worker 4 and leaves 3 to
  // train with, while index 0 leaves none and gets another ending. In group lists a run of five
  // becomes "0 to 4", a pair stays "8, 9", and "and" stands before the last run.
  const struct {
    std::string made, expected;
  } cases[] = {
      {outOfMemoryGroupsText("reading ", {7}),
       "out of memory reading group 7, which was not trained"},
      {outOfMemoryGroupsText("training ", {2, 3, 9}),
       "out of memory training groups 2, 3 and 9, which were not trained"},
      {workerNotStartedText(0, 4, "Resource temporarily unavailable"),
       "training worker 1 of 4 could not be started (Resource temporarily unavailable); the groups "
       "train one after another as they are asked for"},
      {workerNotStartedText(1, 4, OUT_OF_MEMORY),
       "training worker 2 of 4 could not be started (out of memory); training with 1 worker"},
      {workerNotStartedText(3, 8, "x"),
       "training worker 4 of 8 could not be started (x); training with 3 workers"},
      {noTrainingDataLines("data/train.bin", "(the file is empty)"),
       "No training data:\ndata/train.bin\n(the file is empty)"},
      {noTrainingDataOfPage("mine.bin", "the file is empty"),
       "No training data: mine.bin (the file is empty)"},
      {notWrittenText("/data/train.bin"), "/data/train.bin: cannot be written"},
      {groupsText({0, 1, 2, 3, 4, 6, 8, 9}), "groups 0 to 4, 6 and 8, 9"},
      {std::string(NOT_TRAINED_YET), "the networks are not trained yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
