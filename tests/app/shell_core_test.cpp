// The platform-free core: schedule, text line, size record and keys.
#include "app/shell_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "app/picture_input.h"
#include "app/program_arguments.h"
#include "app/status_text.h"
#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/random.h"
#include "recognizer/classification.h"
#include "recognizer/group_network.h"
#include "recognizer/training_ahead.h"
#include "recognizer/messages.h"
#include "recognizer/training_threads.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_group_source.h"
#include "tests/support/training_machine.h"

namespace {

struct TrainCall {
  GroupNetwork* network;
  int32_t group;
};
std::vector<TrainCall> trainCalls;

Shell makeShell() {
  Shell shell;
  shell.bank = std::make_unique<NetworkBank>();
  shell.training.groups =
      std::make_unique<TestGroupSource>([](int32_t group, GroupNetwork& network) {
        trainCalls.push_back({&network, group});
      });
  trainCalls.clear();
  return shell;
}

std::string textOf(const RecognizerState& state) {
  return composeStatusText(state).text;
}

// Ticks until the next group is in (or training is over), as the window's
// timer does.
void takeNextGroup(Shell& shell) {
  const int32_t before = shell.state.trainedCount;
  while (!shell.state.ready && shell.state.trainedCount == before) trainingTick(shell);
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
    state.answer.group = c.bestGroup;
    state.answer.classInGroup = c.bestClass;
    state.answer.score = c.bestScore;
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
  return a.trainedCount == b.trainedCount && a.ready == b.ready &&
         a.answer.group == b.answer.group && a.answer.classInGroup == b.answer.classInGroup &&
         a.answer.score == b.answer.score &&
         std::memcmp(a.answer.scores, b.answer.scores, sizeof a.answer.scores) == 0 &&
         a.clientWidth == b.clientWidth && a.clientHeight == b.clientHeight &&
         a.textRect.left == b.textRect.left && a.textRect.top == b.textRect.top &&
         a.textRect.right == b.textRect.right && a.textRect.bottom == b.textRect.bottom;
}

class KeyCommands : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    shell = makeShell();
    std::memset(shell.image.pixels, 7, sizeof shell.image.pixels);
    shell.image.width = shell.image.height = 32;
    // One record: group 0, class 1, red 10 + x, green 100 + y, blue 200.
    shell.training.path = writeRecords({pictureRecord(0, 1, [](int x, int y) {
      return PixelColour{static_cast<uint8_t>(10 + x), static_cast<uint8_t>(100 + y), 200};
    })});
  }

  Shell shell;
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
  shell.state.answer.group = 4;
  shell.state.answer.classInGroup = 2;
  RecognizerState before = shell.state;
  runKeyCommand(shell, KEY_SPACE);
  for (uint8_t byte : shell.image.pixels) ASSERT_EQ(byte, 255);
  EXPECT_TRUE(sameState(shell.state, before));
}

TEST_F(KeyCommands, EnterClassifiesOnlyOnceReady) {
  // Only the groups that trained answer: here every third has no network.
  for (int32_t group = 0; group < GROUP_COUNT; ++group) {
    if (group % 3 != 1) shell.bank->network(group) = makeGroupNetwork(VolumeSize{32, 32, 3});
  }
  runKeyCommand(shell, KEY_TAB);
  RecognizerState before = shell.state;
  runKeyCommand(shell, KEY_ENTER);
  EXPECT_TRUE(sameState(shell.state, before)) << "Enter while loading";

  shell.state.trainedCount = 20;
  shell.state.ready = true;
  runKeyCommand(shell, KEY_ENTER);
  // The answer of every group's network for the picture shown, bit for bit.
  const ClassAnswer expected = classifyAllGroups(*shell.bank, shell.image);
  ASSERT_GE(expected.group, 0);
  EXPECT_NE(expected.group % 3, 1);
  EXPECT_EQ(shell.state.answer.group, expected.group);
  EXPECT_EQ(shell.state.answer.classInGroup, expected.classInGroup);
  EXPECT_EQ(shell.state.answer.score, expected.score);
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

// Training ahead on workers against training inside the ticks, headless: the
// same ticks with the same Tabs between them give the same lines, the same
// weights and the same draws.

// Depends on the network's weights and on the sample, so that a network with
// other initial weights, or trained on other samples, prints other lines.
float weightDependentStep(GroupNetwork& network, const Volume& image, const Volume& target,
                          const KernelTable&, PassClock*) {
  const auto& convolution = network.convolution;
  const auto& dense = network.dense;
  return convolution.filters[5].data[17] * 500.0f + dense.weights[1234] * 1000.0f + image[40] +
         target[3];
}

class TrainingAheadTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Groups 0, 2, 3, 9 and 19 have records (group 3 as many as make 34
    // passes); the others have none. A record of group byte 40 belongs to none.
    std::vector<Record> records;
    for (int i = 0; i < 3000; ++i) {
      records.push_back(solidRecord(3, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i % 251)));
      if (i < 4)
        records.push_back(solidRecord(0, static_cast<uint8_t>(i), static_cast<uint8_t>(10 * i)));
      if (i < 2) records.push_back(solidRecord(2, 1, 99));
      if (i == 7) records.push_back(solidRecord(40, 0, 1));
      if (i < 9)
        records.push_back(solidRecord(9, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i + 1)));
      if (i == 11) records.push_back(solidRecord(19, 4, 250));
    }
    path_ = writeRecords(records);
  }

  struct Run {
    std::string lines;
    std::vector<std::vector<float>> weights;  // per group: every filter, then the dense weights
    uint64_t draws = 0;
    int32_t workers = 0;  // threads started by the first tick
    std::string errors;   // standard error
  };

  // Ticks until ready, with one Tab before group k for every k in
  // `tabsBefore`. ONE_THREAD_PROGRAM: each group trains inside the tick that
  // asks for it, the program the others must match.
  static constexpr int32_t ONE_THREAD_PROGRAM = 0;
  Run run(int32_t threads, const std::multiset<int32_t>& tabsBefore, TrainingMachine machine = {}) {
    restartSharedRandom();
    const ScopedGroupStep standIn(weightDependentStep);
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = path_;
    shell.training.workers = threads;
    // The machine's thread starts, counted, and the threads still running.
    const auto starts = std::make_shared<std::atomic<int32_t>>(0);
    const auto running = std::make_shared<std::atomic<int32_t>>(0);
    machine.startThread = [start = machine.startThread, starts,
                           running](std::function<void()> work) {
      ++*running;
      try {
        std::thread thread = start([running, work = std::move(work)] {
          work();
          --*running;
        });
        ++*starts;
        return thread;
      } catch (...) {
        --*running;
        throw;
      }
    };
    shell.training.machine = std::move(machine);
    Run r;
    shell.training.observer.progressLine = [&r](const char* line) { r.lines += line; };
    if (threads == ONE_THREAD_PROGRAM)
      shell.training.groups = std::make_unique<GroupsOnAskingThread>(
          GroupTraining{path_, TrainingObserver{shell.training.observer.progressLine, {}, {}},
                        shell.training.machine});
    ::testing::internal::CaptureStderr();
    startTraining(shell);  // as the window's creation does
    auto* trainedAhead = dynamic_cast<GroupsOnWorkers*>(shell.training.groups.get());
    EXPECT_EQ(trainedAhead != nullptr, threads != ONE_THREAD_PROGRAM);
    for (int32_t tick = 0; tick < GROUP_COUNT; ++tick) {
      for (size_t t = 0; t < tabsBefore.count(tick); ++t) runKeyCommand(shell, KEY_TAB);
      takeNextGroup(shell);
      if (tick == 0) r.workers = *starts;
      EXPECT_EQ(shell.state.trainedCount, tick + 1);
    }
    r.errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shell.state.ready);
    EXPECT_EQ(*running, 0) << "the workers end once every group is trained";
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      std::vector<float> w;
      GroupNetwork& network = shell.bank->network(g);
      if (!network.empty()) {
        for (const Volume& f : network.convolution.filters)
          w.insert(w.end(), f.data.begin(), f.data.end());
        const auto& dense = network.dense;
        w.insert(w.end(), dense.weights.data.begin(), dense.weights.data.end());
      }
      r.weights.push_back(std::move(w));
    }
    r.draws = sharedRandomDrawCount();
    return r;
  }

  std::string path_;
};

TEST_F(TrainingAheadTest, WorkersGiveTheTicksLinesWeightsAndDrawsWithTabsBetweenTicks) {
  const std::multiset<int32_t> tabCases[] = {
      {},                   // nothing draws between ticks
      {0},                  // before the first tick
      {1},                  // before an empty group, with trained groups after it
      {3, 3, 3},            // several at once, before the group of many samples
      {2, 9, 19},           // before several trained groups, the last one included
      {4, 5, 6, 7, 8, 10},  // between empty groups only
  };
  for (const auto& tabs : tabCases) {
    const Run sequential = run(ONE_THREAD_PROGRAM, tabs);
    EXPECT_EQ(std::count(sequential.lines.begin(), sequential.lines.end(), '\n'), 502);
    EXPECT_EQ(sequential.draws, 5 * (600u + 7840u) + tabs.size());
    for (int32_t threads : {1, 2, 4, 20}) {
      const Run ahead = run(threads, tabs);
      const std::string where = std::to_string(threads) + " threads, " +
                                std::to_string(tabs.size()) + " Tabs from tick " +
                                std::to_string(tabs.empty() ? -1 : *tabs.begin());
      EXPECT_EQ(ahead.lines, sequential.lines) << where;
      for (int32_t g = 0; g < GROUP_COUNT; ++g)
        ASSERT_EQ(ahead.weights[static_cast<size_t>(g)], sequential.weights[static_cast<size_t>(g)])
            << where << ", group " << g;
      EXPECT_EQ(ahead.draws, sequential.draws) << where;
    }
  }
  // The Tabs do change the weights of the groups after them.
  EXPECT_NE(run(ONE_THREAD_PROGRAM, {2}).weights[3], run(ONE_THREAD_PROGRAM, {}).weights[3]);
  EXPECT_EQ(run(ONE_THREAD_PROGRAM, {5}).weights[3], run(ONE_THREAD_PROGRAM, {}).weights[3]);
}

// Answers "not in yet" the first time each group is asked for, then asks
// the source it wraps: every group is pending for at least one tick.
class PendingFirst : public GroupSource {
 public:
  explicit PendingFirst(std::unique_ptr<GroupSource> inner) : inner_(std::move(inner)) {}
  void giveGroup(int32_t group, GroupNetwork& network) override {
    inner_->giveGroup(group, network);
  }
  bool tryGiveGroup(int32_t group, GroupNetwork& network) override {
    if (asked_.insert(group).second) return false;
    return inner_->tryGiveGroup(group, network);
  }
  void stop() override { inner_->stop(); }

 private:
  std::unique_ptr<GroupSource> inner_;
  std::set<int32_t> asked_;
};

// What a run leaves: its lines, networks, draws, picture and answer.
struct KeyRun {
  std::string lines;
  std::vector<std::vector<float>> weights;
  uint64_t draws = 0;
  std::vector<uint8_t> picture;
  ClassAnswer answer;
  int32_t trainedCount = 0;
};

std::vector<float> networkWeights(GroupNetwork& network) {
  std::vector<float> w;
  if (network.empty()) return w;
  for (const Volume& f : network.convolution.filters)
    w.insert(w.end(), f.data.begin(), f.data.end());
  const auto& dense = network.dense;
  w.insert(w.end(), dense.weights.data.begin(), dense.weights.data.end());
  return w;
}

// Keys pressed while group k is pending, for the groups the map names; a
// close (KEY_CLOSE) ends the run there, and KEY_PICTURE stands for a picture
// file dropped.
constexpr uint32_t KEY_CLOSE = 0xFFFF;
constexpr uint32_t KEY_PICTURE = 0xFFFE;
using KeysWhilePending = std::map<int32_t, std::vector<uint32_t>>;

class KeysWhileGroupsPend : public TrainingAheadTest {
 protected:
  enum class Trainer { oneThreadProgram, workers1, workers4, slices };

  KeyRun run(Trainer trainer, const KeysWhilePending& keys) {
    restartSharedRandom();
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    clearDisplayImage(shell.image);
    shell.image.width = shell.image.height = 32;
    shell.training.path = path_;
    const ScopedGroupStep standIn(weightDependentStep);
    KeyRun r;
    shell.training.observer.progressLine = [&r](const char* line) { r.lines += line; };
    GroupTraining training{
        path_, TrainingObserver{shell.training.observer.progressLine, {}, {}}, {}};
    switch (trainer) {
      case Trainer::oneThreadProgram:
        shell.training.groups = std::make_unique<GroupsOnAskingThread>(training);
        break;
      case Trainer::workers1:
      case Trainer::workers4:
        shell.training.groups = std::make_unique<PendingFirst>(
            std::make_unique<GroupsOnWorkers>(training, trainer == Trainer::workers1 ? 1 : 4, 0));
        break;
      case Trainer::slices:
        shell.training.groups = std::make_unique<PendingFirst>(
            std::make_unique<GroupsInSlices>(training, std::chrono::microseconds(300)));
        break;
    }
    startTraining(shell);
    bool closed = false;
    for (int32_t group = 0; group < GROUP_COUNT && !closed; ++group) {
      const auto pressed = keys.find(group);
      if (trainer == Trainer::oneThreadProgram) {
        // The tick trains the group; the keys pressed meanwhile wait in the
        // queue and come after it.
        trainingTick(shell);
        if (pressed != keys.end())
          for (uint32_t key : pressed->second) {
            if (key == KEY_CLOSE) {
              closed = true;
              break;
            }
            if (key == KEY_PICTURE)
              takePictureFile(shell, picturePath());
            else
              runKeyCommand(shell, key);
          }
        continue;
      }
      trainingTick(shell);
      EXPECT_TRUE(shell.state.groupPending) << group;
      if (pressed != keys.end())
        for (uint32_t key : pressed->second) {
          if (key == KEY_CLOSE) {
            closed = true;
            break;
          }
          if (key == KEY_PICTURE)
            takePictureFile(shell, picturePath());
          else
            keyDown(shell, key);
        }
      if (closed) break;
      takeNextGroup(shell);
      EXPECT_FALSE(shell.state.groupPending) << group;
      EXPECT_TRUE(shell.state.heldInput.empty()) << group;
    }
    // A close: the window ends, and with it the training.
    stopTraining(shell);
    r.trainedCount = shell.state.trainedCount;
    for (int32_t g = 0; g < GROUP_COUNT; ++g)
      r.weights.push_back(networkWeights(shell.bank->network(g)));
    r.draws = sharedRandomDrawCount();
    r.picture.assign(shell.image.pixels, shell.image.pixels + sizeof shell.image.pixels);
    r.answer = shell.state.answer;
    return r;
  }

  // A picture of 32 x 32 pixels unlike every record.
  std::string picturePath() {
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13);
    return write("picture.png", encodePng(32, 32, 3, rgb.data()));
  }
};

// Keys pressed while a group is pending act where the one-thread program
// lets them act: after the tick that trains that group. A close ends the
// training at once: the lines are then the start of that program's, whole
// lines only.
TEST_F(KeysWhileGroupsPend, ActAsInTheOneThreadProgram) {
  const struct {
    const char* what;
    KeysWhilePending keys;
  } cases[] = {
      {"a Tab", {{2, {KEY_TAB}}}},
      {"a Space after a Tab", {{0, {KEY_TAB}}, {3, {KEY_SPACE}}}},
      {"Enter while loading does nothing", {{5, {KEY_ENTER}}}},
      {"several in a row", {{1, {KEY_TAB, KEY_SPACE, KEY_TAB, KEY_TAB}}}},
      {"keys during the last group", {{19, {KEY_TAB, KEY_ENTER}}}},
      {"keys before and during the last group", {{9, {KEY_TAB}}, {19, {KEY_ENTER, KEY_SPACE}}}},
      {"a close during the group of many samples", {{3, {KEY_TAB, KEY_CLOSE}}}},
      {"a picture after a Tab", {{2, {KEY_TAB, KEY_PICTURE}}}},
      {"a Tab after a picture", {{4, {KEY_PICTURE, KEY_TAB}}}},
      {"a picture named during the last group", {{19, {KEY_TAB, KEY_PICTURE, KEY_ENTER}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyRun one = run(Trainer::oneThreadProgram, c.keys);
    const bool closes = c.keys.rbegin()->second.back() == KEY_CLOSE;
    for (Trainer trainer : {Trainer::workers1, Trainer::workers4, Trainer::slices}) {
      SCOPED_TRACE(static_cast<int>(trainer));
      const KeyRun r = run(trainer, c.keys);
      if (closes) {
        // Cut off in the pending group, at a line's end.
        EXPECT_EQ(one.lines.compare(0, r.lines.size(), r.lines), 0);
        EXPECT_TRUE(r.lines.empty() || r.lines.back() == '\n');
        EXPECT_EQ(r.trainedCount, c.keys.rbegin()->first);
        for (int32_t g = 0; g < r.trainedCount; ++g)
          EXPECT_EQ(r.weights[static_cast<size_t>(g)], one.weights[static_cast<size_t>(g)]) << g;
        continue;
      }
      EXPECT_EQ(r.lines, one.lines);
      EXPECT_EQ(r.weights, one.weights);
      EXPECT_EQ(r.draws, one.draws);
      EXPECT_EQ(r.picture, one.picture);
      EXPECT_EQ(r.answer.group, one.answer.group);
      EXPECT_EQ(r.answer.classInGroup, one.answer.classInGroup);
      EXPECT_EQ(r.answer.score, one.answer.score);
    }
  }
  // The keys do tell: a Tab during group 2 changes group 3's network, and an
  // Enter during the last group answers.
  EXPECT_NE(run(Trainer::oneThreadProgram, {{2, {KEY_TAB}}}).weights[3],
            run(Trainer::oneThreadProgram, {}).weights[3]);
  EXPECT_NE(run(Trainer::slices, {{19, {KEY_TAB, KEY_ENTER}}}).answer.group, -1);
  // And so does the picture, which draws nothing.
  const KeyRun tab = run(Trainer::oneThreadProgram, {{2, {KEY_TAB}}});
  const KeyRun picture = run(Trainer::oneThreadProgram, {{2, {KEY_TAB, KEY_PICTURE}}});
  EXPECT_NE(picture.picture, tab.picture);
  EXPECT_EQ(picture.draws, tab.draws);
}

// Workers the system will not start, or a memory budget that holds few
// groups' samples: fewer workers (or none, the ticks then train the groups),
// and the same lines, weights and draws as one group per tick. A group too
// big for the budget alone is said once and stays untrained, whatever the
// count.
TEST_F(TrainingAheadTest, FewerWorkersForFailedStartsOrLittleMemory) {
  const auto samples = [](uint64_t n) { return n * SAMPLE_BYTES; };
  const std::string refused =
      std::string(" could not be started (") +
      std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                        "thread start refused")
          .what() +
      "); ";
  const std::string tooBig = groupTooBigText(3, 3000, samples(16)) + "\n";
  struct Case {
    const char* what;
    int32_t threads, startsBeforeFailure;
    uint64_t budget;  // 0: the machine's
    int32_t workers;
    std::string errors;
  };
  const Case cases[] = {
      {"no worker starts", 4, 0, 0, 0,
       "training worker 1 of 4" + refused +
           "the groups train one after another as they are asked for\n"},
      {"one of four starts", 4, 1, 0, 1,
       "training worker 2 of 4" + refused + "training with 1 worker\n"},
      {"three of twenty start", 20, 3, 0, 3,
       "training worker 4 of 20" + refused + "training with 3 workers\n"},
      // Groups of 9, 4, 2 and 1 records fit alone; group 3's 3000 do not.
      {"room for the largest group only", 4, -1, samples(12), 1,
       groupTooBigText(3, 3000, samples(12)) + "\n"},
      {"room for two", 4, -1, samples(14), 2, groupTooBigText(3, 3000, samples(14)) + "\n"},
      {"room for all four", 4, -1, samples(16), 4, tooBig},
      {"room for all four, two start", 20, 2, samples(16), 2,
       "training worker 3 of 20" + refused + "training with 2 workers\n" + tooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run sequential = run(ONE_THREAD_PROGRAM, {2}, testTrainingMachine(c.budget));
    const Run ahead = run(c.threads, {2}, testTrainingMachine(c.budget, c.startsBeforeFailure));
    EXPECT_EQ(ahead.workers, c.workers);
    EXPECT_EQ(ahead.errors, c.errors);
    const bool group3Trained = c.budget == 0;
    EXPECT_EQ(sequential.errors, group3Trained ? "" : groupTooBigText(3, 3000, c.budget) + "\n");
    EXPECT_EQ(ahead.lines, sequential.lines);
    EXPECT_EQ(ahead.weights, sequential.weights);
    EXPECT_EQ(ahead.draws, sequential.draws);
    EXPECT_EQ(ahead.weights[3].empty(), !group3Trained);
    EXPECT_EQ(sequential.draws, (group3Trained ? 5u : 4u) * (600u + 7840u) + 1u);
  }
}

// Workers start only while groups are left for them to train ahead.
TEST_F(TrainingAheadTest, WorkersStartOnlyWhileGroupsAreLeft) {
  for (const auto& [firstGroup, workersStart] :
       {std::pair{GROUP_COUNT - 1, true}, std::pair{GROUP_COUNT, false}}) {
    const auto starts = std::make_shared<std::atomic<int32_t>>(0);
    Shell shell;
    shell.training.path = path_;
    shell.training.workers = 3;
    const ScopedGroupStep standIn(weightDependentStep);
    shell.training.machine.startThread = [starts](std::function<void()> work) {
      ++*starts;
      return startThread(std::move(work));
    };
    const std::unique_ptr<GroupSource> source = shell.training.sourceFrom(firstGroup);
    source->stop();
    EXPECT_EQ(*starts > 0, workersStart) << "from group " << firstGroup;
  }
}

TEST_F(TrainingAheadTest, StoppingMidwayJoinsTheWorkersAndTheTicksGoOnAlone) {
  restartSharedRandom();
  const ScopedGroupStep standIn(weightDependentStep);
  Shell shell;
  shell.bank = std::make_unique<NetworkBank>();
  shell.training.path = path_;
  shell.training.workers = 3;
  const auto running = std::make_shared<std::atomic<int32_t>>(0);
  shell.training.machine = countingTrainingMachine(running);
  std::string lines;
  shell.training.observer.progressLine = [&lines](const char* line) { lines += line; };
  startTraining(shell);
  takeNextGroup(shell);
  stopTraining(shell);
  EXPECT_EQ(*running, 0);
  while (!shell.state.ready) trainingTick(shell);
  EXPECT_EQ(lines, run(ONE_THREAD_PROGRAM, {}).lines);
}

}  // namespace

namespace {

float cheapStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&, PassClock*) {
  return 0.5f;
}

class NoTrainingData : public TempFolderTest {
 protected:
  // The real trainer on `file` with 1 or 4 threads, ticking until ready; the
  // standard error it wrote.
  std::string tickUntilReady(Shell& shell, const std::string& file, int32_t threads) {
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = file;
    shell.training.workers = threads;
    const ScopedGroupStep standIn(cheapStep);
    shell.training.observer.progressLine = [](const char*) {};
    ::testing::internal::CaptureStderr();
    startTraining(shell);
    while (!shell.state.ready) trainingTick(shell);
    stopTraining(shell);
    return ::testing::internal::GetCapturedStderr();
  }
};

// A file that trains no group says so once, names the reason, and keeps the
// line; Enter then does nothing. The file's own path is shown as written.
TEST_F(NoTrainingData, TheLineAndOneMessageNameTheFileAndTheReason) {
  const std::string folder = pathOf("folder");
  std::filesystem::create_directory(folder);
  const struct {
    const char* name;
    std::string file;
    const char* reason;
    const char* shownReason;  // in the window
  } cases[] = {
      {"missing", pathOf("absent.bin"), "No such file or directory", "(No such file or directory)"},
      {"a folder", folder, "Is a directory", "(Is a directory)"},
      {"empty", write("empty.bin", {}), "the file is empty", "(the file is empty)"},
      {"short", write("short.bin", std::vector<uint8_t>(3073, 1)),
       "3073 bytes, less than one 3074-byte record",
       "(3073 bytes, less than\none 3074-byte record)"},
      {"foreign groups",
       writeRecords({solidRecord(20, 0, 1), solidRecord(200, 3, 2)}, 5, "foreign.bin"),
       "its 2 records have groups beyond 19", "(its 2 records have\ngroups beyond 19)"},
  };
  for (int32_t threads : {1, 4})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      restartSharedRandom();
      Shell shell;
      const std::string errors = tickUntilReady(shell, c.file, threads);
      std::string shown = c.file;
#if defined(_WIN32)
      std::replace(shown.begin(), shown.end(), '/', '\\');  // as Windows writes paths
#endif
      // The whole path, as the platform writes it, and the commands that make
      // training data; the window shows the path as given.
      const std::string expected =
          "No training data: " + std::filesystem::path(shown).make_preferred().string() + " (" +
          c.reason + "); " + noTrainingDataHint(c.file);
      EXPECT_EQ(errors, expected + "\n");
      ASSERT_TRUE(shell.state.ready);
      EXPECT_EQ(std::string(composeStatusText(shell).text),
                "No training data:\n" + shown + "\n" + c.shownReason);
      EXPECT_EQ(sharedRandomDrawCount(), 0u);
      for (int32_t g = 0; g < GROUP_COUNT; ++g) EXPECT_TRUE(shell.bank->network(g).empty());
      const StatusText before = composeStatusText(shell);
      runKeyCommand(shell, KEY_ENTER);
      EXPECT_EQ(shell.state.answer.group, -1);
      EXPECT_STREQ(composeStatusText(shell).text, before.text);
      // While loading, the count shows as for any file.
      Shell loading;
      loading.training.path = c.file;
      EXPECT_EQ(std::string(composeStatusText(loading).text), "Loading Training data 1 of 20");
    }
}

// The width of a line of text as the window draws it: the stand-in's "fixed"
// font is 6 pixels a character; on Windows, the font a paint context starts
// with.
int32_t drawnWidth(const std::string& line) {
#if defined(_WIN32)
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE size{};
  GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size);
  DeleteDC(dc);
  return size.cx;
#else
  return 6 * static_cast<int32_t>(line.size());
#endif
}

// At the window's first size (a client area 212 pixels wide) every line of
// the text shows whole, whatever the reason; the other lines are one line.
TEST(NoTrainingDataLine, EveryLineFitsTheFirstWidth) {
  const char* reasons[] = {"No such file or directory",
                           "Is a directory",
                           "Permission denied",
                           "the file is empty",
                           "not a regular file",
                           "3073 bytes, less than one 3074-byte record",
                           "its 2 records have groups beyond 19"};
  for (const char* reason : reasons) {
    SCOPED_TRACE(reason);
    Shell shell;
    shell.state.ready = true;
    shell.training.groups = std::make_unique<NoGroups>(reason);
    const std::string text = composeStatusText(shell).text;
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
    size_t at = 0;
    for (;;) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
      EXPECT_GT(drawnWidth(line), 0) << line;
      EXPECT_LE(drawnWidth(line), 212) << line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  // The whole one would not fit.
  Shell shell;
  shell.state.ready = true;
  shell.training.groups = std::make_unique<NoGroups>("No such file or directory");
  EXPECT_GT(drawnWidth(noTrainingDataText(shell)), 212);
#if defined(_WIN32)
  EXPECT_STREQ(composeStatusText(shell).text,
               "No training data:\ndata\\train.bin\n(No such file or directory)");
#else
  EXPECT_STREQ(composeStatusText(shell).text,
               "No training data:\ndata/train.bin\n(No such file or directory)");
#endif
}

#if defined(_WIN32)
// At the window's first size every answer reads whole, every letter, in the
// font a paint context starts with: broken between words as DrawTextA breaks
// it, each line fits the client area's 212 pixels and the lines fit its
// height. (The X font is checked by winshim's display tests.)
TEST(StatusText, EveryAnswerReadsWholeAtTheFirstSize) {
  constexpr int CLIENT_WIDTH = 212, CLIENT_HEIGHT = 211;
  int mostLines = 0;
  for (int32_t slot = 0; slot < GROUP_COUNT * CLASSES_PER_GROUP; ++slot) {
    RecognizerState state;
    state.ready = true;
    state.answer.group = slot / CLASSES_PER_GROUP;
    state.answer.classInGroup = slot % CLASSES_PER_GROUP;
    state.answer.score = 100.0f;
    const std::string text = composeStatusText(state).text;
    SCOPED_TRACE(text);
    HDC dc = CreateCompatibleDC(nullptr);
    RECT needed{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    // Measuring widens the rectangle for a word that would be cut.
    const int height = DrawTextA(dc, text.c_str(), -1, &needed, DT_WORDBREAK | DT_CALCRECT);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    DeleteDC(dc);
    EXPECT_LE(needed.right, CLIENT_WIDTH);
    EXPECT_LE(height, CLIENT_HEIGHT);
    mostLines = std::max(mostLines, height / std::max<int>(metrics.tmHeight, 1));
  }
  EXPECT_GE(mostLines, 2) << "some answers need the second line";
}
#endif

// The reason keeps to the 27 characters that the window's first width holds
// in the Windows system font, on every platform alike (the text is the same
// everywhere): 27 stay one line, 28 split at the space nearest the middle.
TEST(NoTrainingDataLine, TheReasonSplitsAfter27Characters) {
  const struct {
    const char* reason;
    const char* shown;
  } cases[] = {
      {"No such file or directory", "(No such file or directory)"},
      {"abcdefghijk mnopqrstuvwxy", "(abcdefghijk mnopqrstuvwxy)"},
      {"abcdefghijkl mnopqrstuvwxy", "(abcdefghijkl\nmnopqrstuvwxy)"},
      {"its 2 records have groups beyond 19", "(its 2 records have\ngroups beyond 19)"},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.state.ready = true;
    shell.training.groups = std::make_unique<NoGroups>(c.reason);
    const std::string text = composeStatusText(shell).text;
    EXPECT_EQ(text.substr(text.find('(')), c.shown) << c.reason;
  }
}

// The training file goes while group 0 trains: once training is over, one
// line names the file, the group trained and those left untrained, the text
// line shows it until Enter, and Enter answers from the group that trained.
std::string goingFile;
std::atomic<bool> removeGoingFile{false};
float removeTheFileOnce(GroupNetwork& network, const Volume& image, const Volume& target,
                        const KernelTable& kernels, PassClock*) {
  if (removeGoingFile.exchange(false)) std::filesystem::remove(goingFile);
  return cheapStep(network, image, target, kernels, nullptr);
}

TEST_F(NoTrainingData, AFileThatGoesDuringTrainingIsSaidOnceWithTheUntrainedGroups) {
#if defined(_WIN32)
  // There a file that a worker has open to read cannot be removed meanwhile.
  const int32_t threadCases[] = {1};
#else
  const int32_t threadCases[] = {1, 4};
#endif
  for (int32_t threads : threadCases) {
    SCOPED_TRACE(threads);
    goingFile = writeRecords({solidRecord(0, 1, 90), solidRecord(6, 2, 40), solidRecord(9, 0, 7)});
    removeGoingFile = true;
    restartSharedRandom();
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = goingFile;
    shell.training.workers = threads;
    const ScopedGroupStep standIn(removeTheFileOnce);
    shell.training.observer.progressLine = [](const char*) {};
    ::testing::internal::CaptureStderr();
    startTraining(shell);
    for (int32_t group = 0; group < GROUP_COUNT; ++group) takeNextGroup(shell);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(shell.state.ready);
    const std::string start =
        goingFile + ": No such file or directory (read again during training); group";
    EXPECT_EQ(errors.rfind(start, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(" 9 w"), std::string::npos) << errors;
    EXPECT_FALSE(shell.bank->network(0).empty());
    // One after another every later group's read fails (those with records
    // are named); workers may have read a few groups ahead before the file
    // went.
    if (threads == 1) {
      EXPECT_NE(errors.find("; group 0 was trained from the file as it was first read, groups 6 "
                            "and 9 were not trained\n"),
                std::string::npos)
          << errors;
      EXPECT_TRUE(shell.bank->network(9).empty());
    }
    std::string shown = composeStatusText(shell).text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown + "\n", errors);
    runKeyCommand(shell, KEY_TAB);
    runKeyCommand(shell, KEY_ENTER);
    const ClassAnswer expected = classifyAllGroups(*shell.bank, shell.image);
    EXPECT_EQ(shell.state.answer.group, expected.group);
    EXPECT_EQ(shell.state.answer.group, 0);
    stopTraining(shell);
  }
}

// One record of a program group among foreign ones is enough: that group
// trains and the line is the results line, as always.
TEST_F(NoTrainingData, OneRecordOfAProgramGroupTrainsAsAlways) {
  const std::string file =
      writeRecords({solidRecord(200, 0, 1), solidRecord(7, 2, 90), solidRecord(20, 0, 1)});
  Shell shell;
  const std::string errors = tickUntilReady(shell, file, 1);
  EXPECT_EQ(errors, "");
  EXPECT_FALSE(shell.bank->network(7).empty());
  EXPECT_EQ(std::string(composeStatusText(shell).text), "results: ? 0.0 confidence");
  runKeyCommand(shell, KEY_ENTER);
  EXPECT_NE(std::string(composeStatusText(shell).text), "results: ? 0.0 confidence");
}

}  // namespace

namespace {

// Started from saved networks, the ticks hand on the lines training wrote and
// leave the networks and the random source as training left them, Tabs
// between ticks included.
TEST_F(NoTrainingData, SavedNetworksGiveTheLinesNetworksAndDrawsOfTraining) {
  const std::string file = writeRecords({solidRecord(2, 1, 90), solidRecord(5, 3, 20),
                                         solidRecord(2, 4, 200), solidRecord(19, 0, 7)});
  const std::multiset<int32_t> tabsBefore = {0, 5, 5, 12};
  const ScopedGroupStep standIn(weightDependentStep);
  struct Run {
    std::array<std::string, GROUP_COUNT> lines;
    std::string allLines;
    Shell shell;
    uint64_t draws = 0;
  };
  auto run = [&](std::unique_ptr<SavedNetworks> saved, Run& r) {
    restartSharedRandom();
    r.shell.bank = std::make_unique<NetworkBank>();
    r.shell.training.path = file;
    if (saved) r.shell.training.startFromSaved(std::move(saved));
    int32_t group = 0;
    r.shell.training.observer.progressLine = [&](const char* line) {
      r.lines[static_cast<size_t>(group)] += line;
      r.allLines += line;
    };
    startTraining(r.shell);
    for (group = 0; group < GROUP_COUNT; ++group) {
      for (size_t t = tabsBefore.count(group); t > 0; --t) runKeyCommand(r.shell, KEY_TAB);
      takeNextGroup(r.shell);
    }
    r.draws = sharedRandomDrawCount();
  };
  Run trained;
  run(nullptr, trained);
  ASSERT_TRUE(trained.shell.state.ready);

  auto saved = std::make_unique<SavedNetworks>();
  saved->bank = std::move(*trained.shell.bank);
  saved->progress = trained.lines;
  saved->draws = 3 * groupLayerDraws();
  const std::vector<uint8_t> bytes = encodeNetworks(*saved);
  auto loaded = std::make_unique<SavedNetworks>();
  std::string error;
  ASSERT_TRUE(decodeNetworks(bytes.data(), bytes.size(), *loaded, error)) << error;
  Run started;
  run(std::move(loaded), started);

  EXPECT_EQ(started.allLines, trained.allLines);
  EXPECT_EQ(started.draws, trained.draws);
  EXPECT_EQ(started.draws, 3 * groupLayerDraws() + 4);
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    GroupNetwork& a = saved->bank.network(g);
    GroupNetwork& b = started.shell.bank->network(g);
    ASSERT_EQ(a.empty(), b.empty()) << g;
    if (a.empty()) continue;
    EXPECT_EQ(a.convolution.filters[3].data, b.convolution.filters[3].data);
    EXPECT_EQ(a.dense.weights.data, b.dense.weights.data);
  }
  EXPECT_EQ(dynamic_cast<GroupsOnWorkers*>(started.shell.training.groups.get()), nullptr);
}

}  // namespace

namespace {

std::atomic<int64_t> countedSteps{0};

float countedStep(GroupNetwork& network, const Volume& image, const Volume& target,
                  const KernelTable& kernels, PassClock*) {
  ++countedSteps;
  return weightDependentStep(network, image, target, kernels, nullptr);
}

// Every filter, then the dense weights; empty for a network without layers.
std::vector<float> weightsOf(GroupNetwork& network) {
  std::vector<float> w;
  if (network.empty()) return w;
  for (const Volume& f : network.convolution.filters)
    w.insert(w.end(), f.data.begin(), f.data.end());
  const auto& dense = network.dense;
  w.insert(w.end(), dense.weights.data.begin(), dense.weights.data.end());
  return w;
}

// Networks saved by a training without Tabs, as `nnet train --save` makes
// them, against training, each with the same Tabs between the same ticks.
class SavedNetworksWithTabs : public TempFolderTest {
 protected:
  struct Run {
    std::string lines;
    std::vector<std::vector<float>> weights;
    std::array<std::string, GROUP_COUNT> groupLines;
    uint64_t draws = 0;
    int64_t steps = 0;
    std::unique_ptr<NetworkBank> bank;
  };

  // Ticks until ready with one Tab before group k for every k in
  // `tabsBefore`; ONE_THREAD_PROGRAM trains each group inside its tick.
  static constexpr int32_t ONE_THREAD_PROGRAM = 0;
  Run run(std::unique_ptr<SavedNetworks> saved, int32_t threads,
          const std::multiset<int32_t>& tabsBefore) {
    restartSharedRandom();
    countedSteps = 0;
    Run r;
    const ScopedGroupStep standIn(countedStep);
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = file;
    shell.training.workers = threads;
    const auto running = std::make_shared<std::atomic<int32_t>>(0);
    shell.training.machine = countingTrainingMachine(running);
    int32_t group = 0;
    shell.training.observer.progressLine = [&](const char* line) {
      r.lines += line;
      r.groupLines[static_cast<size_t>(group)] += line;
    };
    if (saved)
      shell.training.startFromSaved(std::move(saved));
    else if (threads == ONE_THREAD_PROGRAM)
      shell.training.groups = std::make_unique<GroupsOnAskingThread>(
          GroupTraining{file, TrainingObserver{shell.training.observer.progressLine, {}, {}},
                        shell.training.machine});
    startTraining(shell);  // as the window's creation does
    for (group = 0; group < GROUP_COUNT; ++group) {
      for (size_t t = tabsBefore.count(group); t > 0; --t) runKeyCommand(shell, KEY_TAB);
      takeNextGroup(shell);
    }
    EXPECT_TRUE(shell.state.ready);
    EXPECT_EQ(*running, 0) << "the workers a Tab started end once every group is in";
    for (int32_t g = 0; g < GROUP_COUNT; ++g)
      r.weights.push_back(weightsOf(shell.bank->network(g)));
    r.draws = sharedRandomDrawCount();
    r.steps = countedSteps;
    r.bank = std::move(shell.bank);
    return r;
  }

  void SetUp() override {
    TempFolderTest::SetUp();
    // Groups 1, 4 and 7 have a few records each.
    file = writeRecords({solidRecord(1, 0, 30), solidRecord(4, 2, 60), solidRecord(1, 3, 90),
                         solidRecord(7, 4, 120), solidRecord(4, 1, 150)});
  }

  std::string file;
};

TEST_F(SavedNetworksWithTabs, LaterGroupsTrainFromTheRealStateAndGiveWhatTrainingGives) {
  Run made = run(nullptr, ONE_THREAD_PROGRAM, {});
  auto saved = std::make_unique<SavedNetworks>();
  saved->bank = std::move(*made.bank);
  saved->progress = made.groupLines;
  saved->draws = 3 * groupLayerDraws();
  const std::vector<uint8_t> bytes = encodeNetworks(*saved);
  const struct {
    std::multiset<int32_t> tabs;
    int32_t groupsTrained;  // by the start from the saved networks
  } cases[] = {
      {{}, 0},      // the saved networks as they are
      {{0}, 3},     // before the first tick
      {{4}, 2},     // before a group with records
      {{2}, 2},     // before an empty group, with groups with records after it
      {{5, 5}, 1},  // two in a row
      {{1, 7}, 3},  // between several ticks
      {{9}, 0},     // after the last group with records
  };
  for (const auto& c : cases)
    for (int32_t threads : {1, 3}) {
      const std::string where = std::to_string(threads) + " threads, " +
                                std::to_string(c.tabs.size()) + " Tabs from tick " +
                                std::to_string(c.tabs.empty() ? -1 : *c.tabs.begin());
      const Run trained = run(nullptr, ONE_THREAD_PROGRAM, c.tabs);
      auto loaded = std::make_unique<SavedNetworks>();
      std::string error;
      ASSERT_TRUE(decodeNetworks(bytes.data(), bytes.size(), *loaded, error)) << error;
      const Run started = run(std::move(loaded), threads, c.tabs);
      EXPECT_TRUE(started.lines == trained.lines) << where;
      EXPECT_EQ(started.weights, trained.weights) << where;
      EXPECT_EQ(started.draws, trained.draws) << where;
      EXPECT_EQ(started.draws, 3 * groupLayerDraws() + c.tabs.size()) << where;
      // The groups before the first Tab keep their saved networks: only the
      // later ones train. One worker throws work away only for a second Tab
      // at a later group.
      if (threads == 1) {
        if (std::set<int32_t>(c.tabs.begin(), c.tabs.end()).size() <= 1)
          EXPECT_EQ(started.steps, 100000 * c.groupsTrained) << where;
        else
          EXPECT_GE(started.steps, 100000 * c.groupsTrained) << where;
      }
    }
  // The Tabs do change the networks after them.
  EXPECT_NE(run(nullptr, ONE_THREAD_PROGRAM, {4}).weights[4], made.weights[4]);
}

TEST(ProgramArguments, OptionsOtherThanNetworksHelpAndVersionAreRefused) {
  using Action = ProgramArguments::Action;
  const struct {
    std::vector<std::string> words;
    Action action;
    const char* networks;  // null: none; for Refuse, the reason
  } cases[] = {
      {{}, Action::Start, nullptr},
      {{"--networks", "n.bin"}, Action::Start, "n.bin"},
      {{"--networks=n.bin"}, Action::Start, "n.bin"},
      {{"--networks", "--", "-n.bin"}, Action::Refuse, "option '--networks' needs a value"},
      {{"--networks"}, Action::Refuse, "option '--networks' needs a value"},
      {{"--networks", "--help"}, Action::Refuse, "option '--networks' needs a value"},
      {{"--networks", "a", "--networks", "b"},
       Action::Refuse,
       "option '--networks' is given more than once"},
      {{"-v"}, Action::Refuse, "unknown option '-v'"},
      {{"--HELP", "--help"}, Action::Refuse, "unknown option '--HELP'"},
      {{"--version", "--version"}, Action::Refuse, "option '--version' is given more than once"},
      {{"stray", "--version"}, Action::Refuse, "unexpected argument 'stray'"},
      {{"--version", "--networks", "n.bin"}, Action::Refuse, "--version takes no other option"},
      {{"--help"}, Action::Help, nullptr},
      {{"stray", "--version", "--help"}, Action::Help, nullptr},
      {{"--version"}, Action::Version, nullptr},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const std::string& w : c.words) where += w + " ";
    const ProgramArguments parsed = parseProgramArguments(c.words);
    EXPECT_EQ(parsed.action, c.action) << where;
    if (c.action == Action::Refuse) {
      EXPECT_EQ(parsed.refusal, c.networks) << where;
      continue;
    }
    EXPECT_EQ(parsed.withNetworks, c.networks != nullptr) << where;
    EXPECT_EQ(parsed.networksFile, c.networks ? c.networks : "") << where;
  }
  EXPECT_EQ(refusalText("nn", parseProgramArguments({"--networks"})),
            "nn: option '--networks' needs a value (see nn --help)");
}

// Any other word is a picture to show, as files dropped on the program's
// icon come; the options around it still count.
TEST(ProgramArguments, OtherWordsArePicturesToShow) {
  const struct {
    std::vector<std::string> words;
    const char* networks;  // null: none
    std::vector<std::string> pictures;
  } cases[] = {
      {{"C:\\pictures\\dropped.png"}, nullptr, {"C:\\pictures\\dropped.png"}},
      {{"a.png", "b.png"}, nullptr, {"a.png", "b.png"}},
      {{"--networks", "n.bin", "x"}, "n.bin", {"x"}},
      {{"x", "--networks=n.bin"}, "n.bin", {"x"}},
      {{"--", "--networks"}, nullptr, {"--networks"}},
      {{"-"}, nullptr, {"-"}},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const std::string& w : c.words) where += w + " ";
    const ProgramArguments parsed = parseProgramArguments(c.words);
    EXPECT_EQ(parsed.action, ProgramArguments::Action::Start) << where;
    EXPECT_EQ(parsed.withNetworks, c.networks != nullptr) << where;
    EXPECT_EQ(parsed.pictureFiles, c.pictures) << where;
  }
}

TEST_F(NoTrainingData, NetworksNameAnotherTrainingFileInOneLine) {
  const std::vector<uint8_t> made(2 * RECORD_SIZE, 9);
  const std::string file = write("train.bin", made);
  SavedNetworks saved;
  std::string error;
  ASSERT_TRUE(digestFile(file, saved.trainingFileDigest, saved.trainingFileLength, error));
  std::string shown = file;
#if defined(_WIN32)
  std::replace(shown.begin(), shown.end(), '/', '\\');  // as Windows writes paths
#endif
  const std::string other =
      "nn: " + shown +
      " is not the training file these networks were made from (Tab shows its pictures)";
  std::vector<uint8_t> oneByte = made;
  oneByte[RECORD_SIZE + 5] = 10;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    bool said;
  } cases[] = {
      {"the same file", made, false},
      {"one byte changed", oneByte, true},
      {"one record more", std::vector<uint8_t>(3 * RECORD_SIZE, 9), true},
      {"one byte short", std::vector<uint8_t>(2 * RECORD_SIZE - 1, 9), true},
      {"no file", {}, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    if (!c.bytes.empty()) write("train.bin", c.bytes);
    EXPECT_EQ(otherTrainingFileText("nn", saved, file), c.said ? other : "") << c.what;
  }
}

}  // namespace
