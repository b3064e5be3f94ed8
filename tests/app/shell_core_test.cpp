// The platform-free core: schedule, text line, size record and keys.
#include "app/shell_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/random.h"

namespace {

struct TrainCall {
  Network* network;
  int32_t group;
};
std::vector<TrainCall> trainCalls;

void countingTrainer(Network& network, int32_t group, const std::string&) {
  trainCalls.push_back({&network, group});
}

Shell makeShell() {
  Shell shell;
  shell.bank = std::make_unique<NetworkBank>();
  shell.trainGroup = countingTrainer;
  trainCalls.clear();
  return shell;
}

std::string textOf(const RecognizerState& state) {
  return composeStatusText(state).text;
}

TEST(TrainingTick, TrainsTheGroupsInOrderOnePerTickThenNothing) {
  Shell shell = makeShell();
  EXPECT_EQ(textOf(shell.state), "Loading Training data 1 of 20");
  for (int32_t group = 0; group < GROUP_COUNT; ++group) {
    if (group == 19) {
      EXPECT_EQ(textOf(shell.state), "Loading Training data 20 of 20");
    }
    ASSERT_FALSE(shell.state.ready) << "before group " << group;
    trainingTick(shell);
    ASSERT_EQ(trainCalls.size(), static_cast<size_t>(group + 1));
    EXPECT_EQ(trainCalls.back().group, group);
    EXPECT_EQ(trainCalls.back().network, &shell.bank->network(group));
    EXPECT_EQ(shell.state.trainedCount, group + 1);
  }
  EXPECT_TRUE(shell.state.ready);
  EXPECT_EQ(textOf(shell.state), "results: ? 0.0 confidence");
  for (int i = 0; i < 3; ++i) trainingTick(shell);
  EXPECT_EQ(trainCalls.size(), 20u);
  EXPECT_EQ(shell.state.trainedCount, 20);
}

TEST(StatusText, ChoosesAndFormatsTheLine) {
  struct Case {
    bool ready;
    int32_t trainedCount, bestGroup, bestClass;
    float bestScore;
    const char* expected;
  };
  const Case cases[] = {
      {false, 0, -1, -1, 0.0f, "Loading Training data 1 of 20"},
      {false, 7, -1, -1, 0.0f, "Loading Training data 8 of 20"},
      {false, 5, 3, 1, 50.0f, "Loading Training data 6 of 20"},  // no answer shown while loading
      {true, 20, -1, -1, 0.0f, "results: ? 0.0 confidence"},
      {true, 20, 19, 0, 97.26f, "results: lawn - mower 97.3 confidence"},
      {true, 20, 1, 0, 5.0f, "results: aquarium fish 5.0 confidence"},
      {true, 20, 0, 4, 100.0f, "results: whale 100.0 confidence"},
      {true, 20, 12, 3, 0.04f, "results: raccoon 0.0 confidence"},
  };
  for (const Case& c : cases) {
    RecognizerState state;
    state.ready = c.ready;
    state.trainedCount = c.trainedCount;
    state.bestGroup = c.bestGroup;
    state.bestClass = c.bestClass;
    state.bestScore = c.bestScore;
    EXPECT_EQ(textOf(state), c.expected);
  }
}

TEST(SetClientSize, RecordsTheSizeAndTheTextRectFollows) {
  const int32_t sizes[][2] = {{220, 250}, {0, 0}, {1, 65535}, {65535, 1}};
  for (const auto& size : sizes) {
    RecognizerState state;
    setClientSize(state, size[0], size[1]);
    EXPECT_EQ(state.clientWidth, size[0]);
    EXPECT_EQ(state.clientHeight, size[1]);
    EXPECT_EQ(state.textRect.left, 0);
    EXPECT_EQ(state.textRect.top, 0);
    EXPECT_EQ(state.textRect.right, size[0]);
    EXPECT_EQ(state.textRect.bottom, size[1]);
  }
}

bool sameState(const RecognizerState& a, const RecognizerState& b) {
  return a.trainedCount == b.trainedCount && a.ready == b.ready && a.bestGroup == b.bestGroup &&
         a.bestClass == b.bestClass && a.bestScore == b.bestScore &&
         std::memcmp(a.scores, b.scores, sizeof a.scores) == 0 && a.clientWidth == b.clientWidth &&
         a.clientHeight == b.clientHeight && a.textRect.left == b.textRect.left &&
         a.textRect.top == b.textRect.top && a.textRect.right == b.textRect.right &&
         a.textRect.bottom == b.textRect.bottom;
}

class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = makeShell();
    std::memset(shell.image.pixels, 7, sizeof shell.image.pixels);
    shell.image.width = shell.image.height = 32;
    // One record: group 0, class 1, red 10 + x, green 100 + y, blue 200.
    record.assign(RECORD_SIZE, 0);
    record[1] = 1;
    for (int q = 0; q < 1024; ++q) {
      record[2 + q] = static_cast<uint8_t>(10 + q % 32);
      record[2 + 1024 + q] = static_cast<uint8_t>(100 + q / 32);
      record[2 + 2048 + q] = 200;
    }
    path = "shell_core_test_record.bin";  // in the build tree, where ctest runs
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), RECORD_SIZE);
    shell.trainingFile = path;
  }
  void TearDown() override { std::remove(path.c_str()); }

  Shell shell;
  std::vector<uint8_t> record;
  std::string path;
};

TEST_F(KeyCommands, TabShowsARecordWithOneDraw) {
  uint64_t draws = sharedRandomDrawCount();
  runKeyCommand(shell, KEY_TAB);
  EXPECT_EQ(sharedRandomDrawCount(), draws + 1);
  for (int q = 0; q < 1024; ++q) {
    ASSERT_EQ(shell.image.pixels[4 * q], 200) << q;
    ASSERT_EQ(shell.image.pixels[4 * q + 1], 100 + q / 32) << q;
    ASSERT_EQ(shell.image.pixels[4 * q + 2], 10 + q % 32) << q;
    ASSERT_EQ(shell.image.pixels[4 * q + 3], 7) << q;  // the spare byte stays
  }
}

TEST_F(KeyCommands, SpaceClearsThePictureAndKeepsTheAnswer) {
  shell.state.ready = true;
  shell.state.bestGroup = 4;
  shell.state.bestClass = 2;
  RecognizerState before = shell.state;
  runKeyCommand(shell, KEY_SPACE);
  for (uint8_t byte : shell.image.pixels) ASSERT_EQ(byte, 255);
  EXPECT_TRUE(sameState(shell.state, before));
}

TEST_F(KeyCommands, EnterClassifiesOnlyOnceReady) {
  for (int32_t group = 0; group < GROUP_COUNT; ++group) {
    appendGroupLayers(shell.bank->network(group), VolumeSize{32, 32, 3});
  }
  runKeyCommand(shell, KEY_TAB);
  RecognizerState before = shell.state;
  runKeyCommand(shell, KEY_ENTER);
  EXPECT_TRUE(sameState(shell.state, before)) << "Enter while loading";

  shell.state.trainedCount = 20;
  shell.state.ready = true;
  runKeyCommand(shell, KEY_ENTER);
  EXPECT_GE(shell.state.bestGroup, 0);
  EXPECT_LT(shell.state.bestGroup, GROUP_COUNT);
  EXPECT_GT(shell.state.bestScore, 0.0f);
}

TEST_F(KeyCommands, OtherKeysChangeNothing) {
  const uint32_t keys[] = {0, 8, 10, 12, 14, 27, 31, 33, 'A', 'Z', '0', '9', 0x70, 0xFF, 0x109};
  shell.state.ready = true;
  for (uint32_t key : keys) {
    RecognizerState before = shell.state;
    DisplayImage image = shell.image;
    uint64_t draws = sharedRandomDrawCount();
    runKeyCommand(shell, key);
    EXPECT_TRUE(sameState(shell.state, before)) << key;
    EXPECT_EQ(std::memcmp(&image, &shell.image, sizeof image), 0) << key;
    EXPECT_EQ(sharedRandomDrawCount(), draws) << key;
  }
}

}  // namespace
