// Training all groups on threads gives the program's weights and progress
// lines byte for byte; a stand-in step keeps it fast.
#include "tools/group_training.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "dataset/cifar100.h"
#include "dataset/training_file.h"
#include "dataset/training_survey.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/kernel_variant.h"
#include "engine/random.h"
#include "recognizer/classification.h"
#include "recognizer/evaluation.h"
#include "recognizer/group_network.h"
#include "recognizer/messages.h"
#include "recognizer/networks_file.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Depends on the network's weights and the sample, so that a network trained
// with another group's weights or samples would print other lines.
float weightDependentStep(GroupNetwork& network, const Volume& image, const Volume& target,
                          const KernelTable&, PassClock*) {
  const auto& dense = network.dense;
  return dense.weights[7] * 1000.0f + image[5] + target[2] * 3.0f;
}

class GroupTrainingTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Groups 0, 4 and 19 with a few records each, group 4 with as many as
    // make 34 passes; a record of group 25 and a partial record at the end.
    std::vector<Record> records;
    for (int i = 0; i < 3000; ++i) {
      if (i < 7)
        records.push_back(solidRecord(0, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i)));
      records.push_back(solidRecord(4, static_cast<uint8_t>(i % 3), static_cast<uint8_t>(i % 251)));
      if (i < 2) records.push_back(solidRecord(19, 2, 200));
    }
    records.push_back(solidRecord(25, 0, 1));
    path_ = writeRecords(records, 7);
  }

  std::string train(int32_t jobs, NetworkBank& bank) {
    std::FILE* out = std::tmpfile();
    GroupTrainingPlan plan;
    plan.dataPath = path_;
    plan.jobs = jobs;
    plan.progress = out;
    const ScopedGroupStep standIn(weightDependentStep);
    restartSharedRandom();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(trainAllGroups("train", plan, bank));
    told_ = ::testing::internal::GetCapturedStderr();
    told_.erase(std::min(told_.size(), told_.rfind(" in ")));  // the time
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
  }
  std::string path_;
  std::string told_;  // the last training's lines on standard error, up to the time
};

TEST_F(GroupTrainingTest, ThreadsGiveTheSameWeightsAndLinesAsOneAfterAnother) {
  NetworkBank sequential;
  const std::string expected = train(1, sequential);
  const uint64_t draws = sharedRandomDrawCount();
  EXPECT_EQ(draws, 3u * (600 + 7840));
  // 100 + 102 + 100 lines.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 302);
  const std::string told = told_;
  EXPECT_NE(told.find("trained 3 groups (the others have no records), 302002 steps"),
            std::string::npos)
      << told;

  for (int32_t jobs : {2, 3, 20, 64}) {
    NetworkBank parallel;
    EXPECT_EQ(train(jobs, parallel), expected) << jobs;
    EXPECT_EQ(told_, told) << jobs;
    EXPECT_EQ(sharedRandomDrawCount(), draws);
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      ASSERT_EQ(parallel.network(g).empty(), sequential.network(g).empty()) << g;
      if (parallel.network(g).empty()) continue;
      const auto& a = parallel.network(g).convolution;
      const auto& b = sequential.network(g).convolution;
      EXPECT_EQ(a.filters[3].data, b.filters[3].data) << g;
      EXPECT_EQ(parallel.network(g).dense.weights.data, sequential.network(g).dense.weights.data);
    }
  }
}

// A step that costs nothing, for tests that train many groups.
float zeroStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&, PassClock*) {
  return 0.0f;
}

// Runs trainAllGroups on `path` with the free step; what it said on standard
// error.
std::string trainSaying(const std::string& path, NetworkBank& bank, bool& trained) {
  GroupTrainingPlan plan;
  plan.dataPath = path;
  plan.jobs = 1;
  plan.progress = nullptr;
  const ScopedGroupStep standIn(zeroStep);
  ::testing::internal::CaptureStderr();
  trained = trainAllGroups("train", plan, bank);
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(GroupTrainingTest, FilesWithoutARecordOfTheGroupsAreRefusedWithOneLine) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;  // in the no-data line
  } cases[] = {
      {"empty.bin", {}, "the file is empty"},
      {"short.bin", {'t', 'i', 'n', 'y'}, "4 bytes, less than one 3074-byte record"},
      {"one-other.bin", joinRecords({solidRecord(20, 0, 9)}),
       "its one record has a group beyond 19"},
      {"others.bin", joinRecords({solidRecord(255, 1, 9), solidRecord(31, 7, 9)}, 5),
       "its 2 records have groups beyond 19"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.bytes);
    NetworkBank bank;
    bool trained = true;
    // The program's own wording: the whole path and the commands that make
    // training data, none of them over the file.
    EXPECT_EQ(trainSaying(path, bank, trained), "nnet train: No training data: " + path + " (" +
                                                    c.reason + "); " + noTrainingDataHint(path) +
                                                    "\n");
    EXPECT_EQ(noTrainingDataHint(path).find("demo-data " + path + "'"), std::string::npos);
    EXPECT_FALSE(trained) << c.name;
    for (int32_t g = 0; g < GROUP_COUNT; ++g) EXPECT_TRUE(bank.network(g).empty()) << c.name;
  }
  NetworkBank bank;
  bool trained = true;
  const std::string missing = pathOf("missing.bin");
  EXPECT_EQ(trainSaying(missing, bank, trained),
            "nnet train: " + missing + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_FALSE(trained);
}

// Every kind of bytes the training passes over or takes oddly gets one
// warning line with its count before the training, which still takes the
// file as it is; one line sums up after it.
TEST_F(GroupTrainingTest, WhatTheFileHoldsIsToldBeforeAndSummedUpAfter) {
  std::vector<Record> allGroups;
  for (uint8_t g = 0; g < GROUP_COUNT; ++g) allGroups.push_back(solidRecord(g, g % 5, g));
  const std::string classes =
      " to none of the group's five classes (all five outputs pulled towards 0), with an error "
      "of 0 in the progress lines";
  // Where most records of groups 0 to 19 have a class beyond 4 (not for
  // exactly half).
  const std::string hint =
      "; it looks like a CIFAR-100 file that was not converted: nnet convert-cifar100 IN OUT";
  const struct {
    std::vector<Record> records;
    size_t extra;
    std::vector<std::string> warnings;  // after "nnet train: warning: PATH: "
    std::string trained;                // "trained ..." up to " in "
  } cases[] = {
      {{solidRecord(2, 1, 0), solidRecord(2, 7, 0), solidRecord(30, 0, 0), solidRecord(255, 9, 0),
        solidRecord(2, 5, 0)},
       1,
       {"1 byte after the last whole record is ignored",
        "2 records have a group beyond 19 and are ignored",
        "2 records of groups 0 to 19 have a class beyond 4; they are trained as belonging" +
            classes + hint},
       "trained 1 group (the others have no records), 100002 steps"},
      {{solidRecord(0, 0, 0), solidRecord(7, 9, 0)},
       RECORD_SIZE - 1,
       {"3073 bytes after the last whole record are ignored",
        "1 record of groups 0 to 19 has a class beyond 4; it is trained as belonging" + classes},
       "trained 2 groups (the others have no records), 200000 steps"},
      {{solidRecord(20, 0, 0), solidRecord(5, 4, 0)},
       0,
       {"1 record has a group beyond 19 and is ignored"},
       "trained 1 group (the others have no records), 100000 steps"},
      {allGroups, 0, {}, "trained 20 groups, 2000000 steps"},
  };
  for (const auto& c : cases) {
    const std::string path = writeRecords(c.records, c.extra);
    NetworkBank bank;
    bool trained = false;
    const std::string err = trainSaying(path, bank, trained);
    EXPECT_TRUE(trained) << err;
    std::string expected;
    for (std::string w : c.warnings) {
      if (const size_t in = w.find("IN OUT"); in != std::string::npos)
        w.replace(in, 6, path + " " + pathOf("train-converted.bin"));
      expected += "nnet train: warning: " + path + ": " + w + "\n";
    }
    EXPECT_EQ(err.substr(0, expected.size()), expected);
    const std::string summary = err.substr(std::min(expected.size(), err.size()));
    const std::string head = "nnet train: " + c.trained + " in ";
    EXPECT_EQ(summary.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(summary.substr(std::min(head.size(), summary.size())),
                                 std::regex("[0-9]+\\.[0-9] s\n")))
        << summary;
  }
}

// The hint names the file and, for the converted one, the same name with
// "-converted" before its extension, each quoted where a shell would split it.
TEST_F(GroupTrainingTest, TheConversionHintNamesTheFileAndAConvertedOne) {
  const struct {
    const char* name;
    const char* converted;
    bool quoted;
  } cases[] = {
      {"test.bin", "test-converted.bin", false},
      {"raw", "raw-converted", false},
      {"v1.2/raw", "v1.2/raw-converted", false},
      {"my cifar.bin", "my cifar-converted.bin", true},
  };
  fs::create_directories(dir_ / "v1.2");
  for (const auto& c : cases) {
    const std::string path = write(c.name, joinRecords({solidRecord(3, 17, 0)}));
    const std::string q = c.quoted ? "\"" : "";
    NetworkBank bank;
    bool trained = false;
    const std::string err = trainSaying(path, bank, trained);
    const std::string line =
        "; it looks like a CIFAR-100 file that was not converted: nnet "
        "convert-cifar100 " +
        q + path + q + " " + q + pathOf(c.converted) + q + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
  }
}

// Progress lines that cannot be written (a full disk) end the training after
// the group that wrote them, with one line; the groups after it are not
// trained. The free step is counted (by several workers at once).
std::atomic<int64_t> stepsTaken = 0;
[[maybe_unused]] float countedStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&,
                                   PassClock*) {
  ++stepsTaken;
  return 0.0f;
}

TEST_F(GroupTrainingTest, UnwritableProgressLinesStopTheTrainingAfterTheirGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full";
#else
  for (int32_t jobs : {1, 3}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    GroupTrainingPlan plan;
    plan.dataPath = path_;
    plan.jobs = jobs;
    plan.progress = full;
    const ScopedGroupStep standIn(countedStep);
    stepsTaken = 0;
    NetworkBank bank;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(trainAllGroups("train", plan, bank));
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::fclose(full);
    EXPECT_EQ(err.substr(err.find("nnet train: the")),
              "nnet train: the progress lines could not be written; training stopped\n")
        << err;
    EXPECT_EQ(err.find("trained"), std::string::npos) << err;
    // Group 0's 7 records make 14286 passes; group 4 is not kept (threads
    // may have started it).
    EXPECT_FALSE(bank.network(0).empty());
    EXPECT_TRUE(bank.network(4).empty());
    if (jobs == 1) {
      EXPECT_EQ(stepsTaken, trainingStepsFor(7));
    }
  }
#endif
}

// The file goes away while group 0 trains, with workers that read ahead:
// one line after the summary names the file, why, the groups trained before
// and those left untrained (the table of faults in training_fault_test has
// the exact lines one after another).
std::string vanishingPath;
std::atomic<bool> removeOnce{false};
float removeTheFileOnce(GroupNetwork& network, const Volume& image, const Volume& target,
                        const KernelTable& kernels, PassClock*) {
  if (removeOnce.exchange(false)) fs::remove(vanishingPath);
  return weightDependentStep(network, image, target, kernels, nullptr);
}

TEST_F(GroupTrainingTest, AFileThatGoesUnderWorkersFailsTheCommandWithOneLine) {
#ifdef _WIN32
  GTEST_SKIP() << "a file that a worker has open to read cannot be removed meanwhile";
#else
  vanishingPath = path_;
  removeOnce = true;
  GroupTrainingPlan plan;
  plan.dataPath = path_;
  plan.jobs = 2;
  plan.progress = nullptr;
  const ScopedGroupStep standIn(removeTheFileOnce);
  NetworkBank bank;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(trainAllGroups("train", plan, bank));
  std::string err = ::testing::internal::GetCapturedStderr();
  // After the file's two warnings and the summary.
  for (int line = 0; line < 3; ++line) err.erase(0, err.find('\n') + 1);
  const std::string start = "nnet train: " + path_ + ": " + std::strerror(ENOENT) +
                            " (read again during training); group";
  EXPECT_EQ(err.rfind(start, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("19 w"), std::string::npos) << err;
  EXPECT_FALSE(bank.network(0).empty());
#endif
}

TEST(UntrainedGroupsText, NamesTheGroupsInRuns) {
  const struct {
    std::vector<int32_t> trained, untrained;
    const char* says;
  } cases[] = {
      {{}, {4}, "group 4 was not trained"},
      {{0}, {4, 5}, "group 0 was trained from the file as it was first read, groups 4, 5 were not"},
      {{0, 1, 3, 4},
       {2, 5, 6, 7},
       "groups 0, 1 and 3, 4 were trained from the file as it was first read, groups 2 and 5 to 7 "
       "were not"},
      {{}, {1, 3, 9, 10, 11, 19}, "groups 1, 3, 9 to 11 and 19 were not"},
  };
  for (const auto& c : cases) {
    std::string says = c.says;
    if (says.substr(says.size() - 4) == " not") says += " trained";
    EXPECT_EQ(untrainedGroupsText("f.bin", "gone", c.trained, c.untrained),
              "f.bin: gone (read again during training); " + says);
  }
}

// The file's last byte (after the last whole record) is rewritten while
// group 0 trains: the length stays, the records too, but the bytes group 1
// reads are not those the networks would be saved as trained on.
std::string rewrittenPath;
float rewriteTheLastByteOnce(GroupNetwork& network, const Volume& image, const Volume& target,
                             const KernelTable& kernels, PassClock*) {
  if (!rewrittenPath.empty()) {
    std::FILE* file = std::fopen(rewrittenPath.c_str(), "r+b");
    EXPECT_NE(file, nullptr);
    std::fseek(file, -1, SEEK_END);
    std::fputc(0xCD, file);
    std::fclose(file);
  }
  rewrittenPath.clear();
  return weightDependentStep(network, image, target, kernels, nullptr);
}

TEST_F(GroupTrainingTest, TheTrainedBytesAreTheGroupsOwnReadsOfOneFile) {
  uint64_t digest = 0, length = 0;
  std::string error;
  ASSERT_TRUE(digestFile(path_, digest, length, error)) << error;
  const struct {
    int32_t jobs;
    StepFunction step;
  } cases[] = {{1, weightDependentStep}, {3, weightDependentStep}, {1, rewriteTheLastByteOnce}};
  for (const auto& c : cases) {
    const bool rewrites = c.step == rewriteTheLastByteOnce;
    rewrittenPath = rewrites ? path_ : "";
    GroupTrainingPlan plan;
    plan.dataPath = path_;
    plan.jobs = c.jobs;
    plan.progress = nullptr;
    const ScopedGroupStep standIn(c.step);
    SavedNetworks record;
    plan.record = &record;
    NetworkBank bank;
    restartSharedRandom();
    ::testing::internal::CaptureStderr();
    const bool ok = trainAllGroups("train", plan, bank);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(record.trainingFileLength, length) << c.jobs;
    EXPECT_EQ(record.trainingFileDigest, digest) << c.jobs;  // the bytes before any rewrite
    // Nothing but the networks drew.
    if (!rewrites) {
      EXPECT_EQ(record.draws, sharedRandomDrawCount()) << c.jobs;
    }
    EXPECT_EQ(ok, !rewrites) << err;
    const std::string changed =
        "nnet train: " + path_ + ": its bytes changed (read again during training); group";
    EXPECT_EQ(err.find(changed) != std::string::npos, rewrites) << err;
  }
}

// What the warning says of a class beyond 4 is what training does: the
// sample marks no class, the step's error figure is 0, and every output
// moves towards 0.
TEST(ClassBeyondFourTest, TrainsTowardsNoClassWithAnErrorOfZero) {
  restartSharedRandom();
  GroupNetwork network = makeGroupNetwork(RECORD_IMAGE_SIZE);
  const TrainingSample sample = sampleFromRecord(solidRecord(3, 9, 120).data());
  const KernelTable& kernels = activeKernels();
  forwardGroupNetwork(network, sample.image, kernels);
  const Volume before = network.dense.output;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(groupTrainStep(network, sample.image, sample.target, kernels), 0.0f);
  forwardGroupNetwork(network, sample.image, kernels);
  for (int k = 0; k < CLASSES_PER_GROUP; ++k) EXPECT_LT(network.dense.output[k], before[k]) << k;
}

TEST(EvaluationTest, AnswerLinesAreWholeWhateverTheirLength) {
  const uint8_t record[2] = {3, 1};
  EXPECT_EQ(answerLine(7, record, RecordAnswer{3, 1, 97.25f}), "7\t3\t1\t3\t1\tbowls\t97.2500\n");
  EXPECT_EQ(answerLine(0, record, RecordAnswer{}), "0\t3\t1\t-1\t-1\t-\t0.0000\n");
  // A score far too long for a fixed line buffer still comes out whole.
  const std::string line = answerLine(1, record, RecordAnswer{3, 1, 3e38f});
  EXPECT_GT(line.size(), 45u);
  EXPECT_EQ(line.rfind("1\t3\t1\t3\t1\tbowls\t3", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 6), ".0000\n");
}

TEST(EvaluationTest, ThreadedAnswersMatchClassifyAllGroups) {
  // Untrained networks answer arbitrarily, but the same either way.
  restartSharedRandom();
  NetworkBank bank;
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    if (g != 6) bank.network(g) = makeGroupNetwork({32, 32, 3});
  std::vector<Record> records;
  for (int i = 0; i < 12; ++i)
    records.push_back(pictureRecord(0, 0, [i](int x, int y) {
      return PixelColour{static_cast<uint8_t>(x * (i + 3)), static_cast<uint8_t>(y * (i + 5)),
                         static_cast<uint8_t>((x + y) * i)};
    }));
  const std::vector<uint8_t> bytes = joinRecords(records);
  const auto plain = answerRecords(bank, bytes.data(), 12, 0);
  const auto threaded = answerRecords(bank, bytes.data(), 12, 5);
  ASSERT_EQ(plain.size(), 12u);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].group, threaded[i].group) << i;
    EXPECT_EQ(plain[i].classInGroup, threaded[i].classInGroup) << i;
    EXPECT_EQ(plain[i].score, threaded[i].score) << i;
    DisplayImage image{};
    copyRecordToDisplayImage(image, bytes.data() + i * RECORD_SIZE);
    ClassAnswer state;
    state = classifyAllGroups(bank, image);
    EXPECT_EQ(plain[i].group, state.group);
    EXPECT_EQ(plain[i].score, state.score);
  }
}

// The training file cases the web page test reads too (training_file_cases.txt):
// the bytes of each, and what nnet train says of them.
struct TrainingFileCase {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string outcome;            // takes, converts or refuses
  std::vector<std::string> said;  // the warnings, or the one reason
};

std::vector<TrainingFileCase> sharedTrainingFileCases() {
  std::ifstream table(TRAINING_FILE_CASES);
  EXPECT_TRUE(table) << TRAINING_FILE_CASES;
  std::vector<TrainingFileCase> cases;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t bar = line.find(" | ", at);
      fields.push_back(line.substr(at, bar == std::string::npos ? bar : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 3;
    }
    EXPECT_GE(fields.size(), 4u) << line;
    if (fields.size() < 4) continue;
    TrainingFileCase c{fields[0], {}, fields[3], {fields.begin() + 4, fields.end()}};
    std::istringstream records(fields[1] == "-" ? "" : fields[1]);
    for (std::string record; records >> record;) {
      int group = 0, classInGroup = 0, count = 1;
      EXPECT_GE(std::sscanf(record.c_str(), "%d:%dx%d", &group, &classInGroup, &count), 2)
          << record;
      for (int i = 0; i < count; ++i) {
        const auto shade = static_cast<uint8_t>((c.bytes.size() / RECORD_SIZE * 37 + 11) % 256);
        c.bytes.push_back(static_cast<uint8_t>(group));
        c.bytes.push_back(static_cast<uint8_t>(classInGroup));
        c.bytes.insert(c.bytes.end(), RECORD_SIZE - 2, shade);
      }
    }
    c.bytes.insert(c.bytes.end(), std::stoul(fields[2]), 7);
    cases.push_back(std::move(c));
  }
  EXPECT_GT(cases.size(), 10u);
  return cases;
}

TEST_F(GroupTrainingTest, TheSharedTrainingFileCasesAreTakenOrRefusedInTheirWords) {
  for (const TrainingFileCase& c : sharedTrainingFileCases()) {
    const std::string path = write(c.name + ".bin", c.bytes);
    NetworkBank bank;
    bool trained = false;
    const std::string err = trainSaying(path, bank, trained);
    if (c.outcome == "refuses") {
      EXPECT_FALSE(trained) << c.name;
      ASSERT_EQ(c.said.size(), 1u) << c.name;
      EXPECT_EQ(err.rfind("nnet train: No training data: " + path + " (" + c.said[0] + "); ", 0),
                0u)
          << c.name << ": " << err;
      continue;
    }
    EXPECT_TRUE(c.outcome == "takes" || c.outcome == "converts") << c.name;
    EXPECT_TRUE(trained) << c.name << ": " << err;
    std::string expected;
    for (std::string w : c.said) {
      if (const size_t in = w.find("IN OUT"); in != std::string::npos)
        w.replace(in, 6, path + " " + pathOf(c.name + "-converted.bin"));
      expected += "nnet train: warning: " + path + ": " + w + "\n";
    }
    EXPECT_EQ(err.substr(0, expected.size()), expected) << c.name;
    EXPECT_EQ(err.find("warning", expected.size()), std::string::npos) << c.name << ": " << err;
    // What nnet calls an official CIFAR-100 file is what the page converts.
    std::vector<uint8_t> bytes = c.bytes;
    std::string refusal;
    const bool official =
        looksLikeUnconvertedCifar100(surveyOf(bytes.data(), static_cast<uint32_t>(bytes.size()))) &&
        convertCifar100Records(bytes.data(), bytes.size(), refusal);
    EXPECT_EQ(official, c.outcome == "converts") << c.name << ": " << refusal;
  }
}

}  // namespace
