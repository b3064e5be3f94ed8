// What goes wrong while the groups train, one fault at a chosen group: the
// memory runs out, or the training file is deleted, cut, grown or replaced.
// Each is said once, naming the groups it cost; nnet fails and leaves no
// file behind, and the window says it and answers from the groups trained.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/shell_core.h"
#include "app/status_text.h"
#include "engine/constants.h"
#include "recognizer/group_network.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"
#include "tools/commands.h"

namespace {

namespace fs = std::filesystem;

// Groups 0, 2, 3 and 5, two records each; every picture byte names its
// group, so that a step knows the group it trains.
constexpr int32_t GROUPS_IN_FILE[] = {0, 2, 3, 5};
constexpr size_t RECORDS = 8;
uint8_t shadeOf(int32_t group) {
  return static_cast<uint8_t>(10 * group + 1);
}

// The fault and the group at whose first step it strikes.
std::function<void()> fault;
std::atomic<int32_t> faultGroup{-1};

float faultingStep(GroupNetwork&, const Volume& image, const Volume&, const KernelTable&,
                   PassClock*) {
  const int32_t group = static_cast<int32_t>(std::lround(image[0] * 255.0f)) / 10;
  int32_t expected = group;
  if (faultGroup.compare_exchange_strong(expected, -1)) fault();
  return 0.0f;
}

class TrainingFaultTest : public TempFolderTest {
 protected:
  std::string writeFile(const std::string& name = "train.bin") const {
    std::vector<Record> records;
    for (const int32_t g : GROUPS_IN_FILE)
      for (int i = 0; i < 2; ++i)
        records.push_back(
            solidRecord(static_cast<uint8_t>(g), static_cast<uint8_t>(i), shadeOf(g)));
    return writeRecords(records, 0, name);
  }

  // `nnet train --save`: its status and its lines on standard error, the
  // time of the summary taken out.
  int train(int32_t jobs, std::string& told) {
    const std::string data = pathOf("train.bin");
    const std::string save = pathOf("n.net");
    const std::string jobsText = std::to_string(jobs);
    std::vector<std::string> args = {"train", "--data", data, "--jobs", jobsText, "--save", save};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = trainCommand(static_cast<int>(args.size()), argv.data());
    told = ::testing::internal::GetCapturedStderr();
    static_cast<void>(::testing::internal::GetCapturedStdout());
    const size_t in = told.find(" in ");
    const size_t end = told.find('\n', in);
    if (in != std::string::npos && end != std::string::npos) told.erase(in, end - in);
    return status;
  }

  // The names in the test's folder.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
};

// How the file is harmed at the chosen group.
void replaceWithCopy(const std::string& path) {
  const std::string copy = path + ".new";
  fs::copy_file(path, copy);
  fs::rename(copy, path);
}

TEST_F(TrainingFaultTest, EachFaultIsSaidOnceWithTheGroupsItCost) {
  const std::string path = pathOf("train.bin");
  const std::string length = std::to_string(RECORDS * RECORD_SIZE);
  const std::string lostToFile =
      "groups 0 and 2 were trained from the file as it was first read, groups 3 and 5 were not "
      "trained";
  const struct Row {
    const char* fault;
    std::function<void()> act;  // at group 2's first step
    std::vector<int32_t> jobs;
    std::string summary;  // after "nnet train: trained "
    std::string line;     // what is said of it, in nnet and in the window
    std::vector<int32_t> trained;
    bool fileStays;
  } rows[] = {
      {"memory runs out",
       [] { throw std::bad_alloc(); },
       {1, 3},
       "3 of the 4 groups that have records, 300000 steps",
       "out of memory training group 2, which was not trained",
       {0, 3, 5},
       true},
      {"deleted",
       [path] { fs::remove(path); },
       {1},
       "2 of the 4 groups that have records, 200000 steps",
       path + ": " + std::strerror(ENOENT) + " (read again during training); " + lostToFile,
       {0, 2},
       false},
      {"truncated",
       [path] { fs::resize_file(path, 3 * RECORD_SIZE); },
       {1},
       "2 of the 4 groups that have records, 200000 steps",
       path + ": it shrank from " + length + " to " + std::to_string(3 * RECORD_SIZE) +
           " bytes (read again during training); " + lostToFile,
       {0, 2},
       true},
      {"appended",
       [path] { fs::resize_file(path, (RECORDS + 1) * RECORD_SIZE); },
       {1},
       "2 of the 4 groups that have records, 200000 steps",
       path + ": it grew from " + length + " to " + std::to_string((RECORDS + 1) * RECORD_SIZE) +
           " bytes (read again during training); " + lostToFile,
       {0, 2},
       true},
      {"replaced",
       [path] { replaceWithCopy(path); },
       {1},
       "2 of the 4 groups that have records, 200000 steps",
       path + ": it was replaced by another file (read again during training); " + lostToFile,
       {0, 2},
       true},
  };
  const ScopedGroupStep standIn(faultingStep);
  for (const Row& row : rows) {
    for (const int32_t jobs : row.jobs) {
      SCOPED_TRACE(std::string(row.fault) + ", jobs " + std::to_string(jobs));
      fs::remove(pathOf("n.net"));
      writeFile();
      fault = row.act;
      faultGroup = 2;
      std::string told;
      EXPECT_EQ(train(jobs, told), 1);
      EXPECT_EQ(told, "nnet train: trained " + row.summary + "\nnnet train: " + row.line + "\n");
      // No networks file, and no temporary of one.
      std::set<std::string> left;
      if (row.fileStays) left.insert("train.bin");
      EXPECT_EQ(files(), left);
    }

    // The window: the line once, on the text line until Enter, which
    // answers from the groups trained.
    SCOPED_TRACE(std::string(row.fault) + ", the window");
    fs::remove(pathOf("n.net"));
    writeFile();
    fault = row.act;
    faultGroup = 2;
    restartSharedRandom();
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = path;
    shell.training.workers = 1;
    shell.training.observer.progressLine = [](const char*) {};
    ::testing::internal::CaptureStderr();
    startTraining(shell);
    while (!shell.state.ready) trainingTick(shell);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, row.line + "\n");
    std::string shown = composeStatusText(shell).text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, row.line);
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      const bool trained = std::count(row.trained.begin(), row.trained.end(), g) != 0;
      EXPECT_EQ(!shell.bank->network(g).empty(), trained) << g;
    }
    runKeyCommand(shell, KEY_ENTER);
    EXPECT_EQ(std::count(row.trained.begin(), row.trained.end(), shell.state.answer.group), 1)
        << shell.state.answer.group;
    EXPECT_NE(std::string(composeStatusText(shell).text).rfind("results: ", 0), std::string::npos);
    stopTraining(shell);
  }
}

}  // namespace
