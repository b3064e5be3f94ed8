// Training all groups on threads gives the program's weights and progress
// lines byte for byte; a stand-in step keeps it fast.
#include "tools/group_training.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/random.h"
#include "recognizer/display_image.h"
#include "recognizer/group_network.h"
#include "tests/support/temp_folder.h"
#include "tools/evaluation.h"

namespace {

namespace fs = std::filesystem;

// Depends on the network's weights and the sample, so that a network trained
// with another group's weights or samples would print other lines.
float weightDependentStep(Network& network, const Volume& image, const Volume& target) {
  const auto& dense = static_cast<const DenseLayer&>(lastLayer(network));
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
    plan.step = weightDependentStep;
    restartSharedRandom();
    EXPECT_TRUE(trainAllGroups("train", plan, bank));
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
  }
  std::string path_;
};

TEST_F(GroupTrainingTest, ThreadsGiveTheSameWeightsAndLinesAsOneAfterAnother) {
  NetworkBank sequential;
  const std::string expected = train(1, sequential);
  const uint64_t draws = sharedRandomDrawCount();
  EXPECT_EQ(draws, 3u * (600 + 7840));
  // 100 + 102 + 100 lines.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 302);

  for (int32_t jobs : {2, 3, 20, 64}) {
    NetworkBank parallel;
    EXPECT_EQ(train(jobs, parallel), expected) << jobs;
    EXPECT_EQ(sharedRandomDrawCount(), draws);
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      ASSERT_EQ(layerCount(parallel.network(g)), layerCount(sequential.network(g))) << g;
      if (layerCount(parallel.network(g)) == 0) continue;
      const auto& a = static_cast<const ConvolutionLayer&>(layerAt(parallel.network(g), 0));
      const auto& b = static_cast<const ConvolutionLayer&>(layerAt(sequential.network(g), 0));
      EXPECT_EQ(a.filters[3].data, b.filters[3].data) << g;
      EXPECT_EQ(static_cast<const DenseLayer&>(lastLayer(parallel.network(g))).weights.data,
                static_cast<const DenseLayer&>(lastLayer(sequential.network(g))).weights.data);
    }
  }
}

TEST_F(GroupTrainingTest, UnusableFilesAreRefusedWithOneLine) {
  const std::string shortFile = write("short.bin", {'t', 'i', 'n', 'y'});
  for (const std::string& path : {pathOf("missing.bin"), shortFile}) {
    GroupTrainingPlan plan;
    plan.dataPath = path;
    NetworkBank bank;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(trainAllGroups("train", plan, bank));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("nnet train: " + path + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
}

// The file goes away while group 0 trains: group 1's own read fails, and the
// command must fail there instead of training the rest on nothing.
std::string vanishingPath;
float removeTheFileOnce(Network& network, const Volume& image, const Volume& target) {
  if (!vanishingPath.empty()) fs::remove(vanishingPath);
  vanishingPath.clear();
  return weightDependentStep(network, image, target);
}

TEST_F(GroupTrainingTest, ALaterGroupsFailedReadFailsTheCommand) {
  vanishingPath = path_;
  GroupTrainingPlan plan;
  plan.dataPath = path_;
  plan.jobs = 1;
  plan.progress = nullptr;
  plan.step = removeTheFileOnce;
  NetworkBank bank;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(trainAllGroups("train", plan, bank));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nnet train: " + path_ + ": the read for group 1 failed"), std::string::npos)
      << err;
  EXPECT_GT(layerCount(bank.network(0)), 0);
  EXPECT_EQ(layerCount(bank.network(4)), 0);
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
    if (g != 6) appendGroupLayers(bank.network(g), {32, 32, 3});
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
    RecognizerState state;
    classifyAllGroups(bank, image, state);
    EXPECT_EQ(plain[i].group, state.bestGroup);
    EXPECT_EQ(plain[i].score, state.bestScore);
  }
}

}  // namespace
