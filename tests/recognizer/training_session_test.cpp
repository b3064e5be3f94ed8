#include "recognizer/training_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/random.h"
#include "recognizer/group_network.h"
#include "tests/support/records.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/shared_random.h"
#include "tests/support/temp_folder.h"

namespace {

using TrainingSessionTest = TempFolderTest;

float cheapStep(GroupNetwork&, const Volume&, const Volume&, const KernelTable&, PassClock*) {
  return 0.25f;
}

TEST_F(TrainingSessionTest, SurveyCountsTheGroupsAndTakesTheDigestWhereAsked) {
  // Groups 0 and 3 (twice), a record of group byte 40, then half a record.
  const std::vector<uint8_t> bytes = joinRecords(
      {solidRecord(3, 0, 9), solidRecord(0, 1, 9), solidRecord(40, 0, 9), solidRecord(3, 4, 9)},
      RECORD_SIZE / 2);
  const std::string path = write("train.bin", bytes);
  const std::string empty = write("empty.bin", {});
  struct Case {
    std::string path;
    ReadDigest digest;
    bool read;
    uint32_t records;
    int32_t groups;
    bool reason;  // a reason why nothing trains
  };
  for (const Case& c : {Case{path, ReadDigest::take, true, 4, 2, false},
                        Case{path, ReadDigest::skip, true, 4, 2, false},
                        Case{empty, ReadDigest::take, true, 0, 0, true},
                        Case{pathOf("missing.bin"), ReadDigest::skip, false, 0, 0, true}}) {
    SCOPED_TRACE(c.path);
    uint32_t handed = 0;
    const TrainingFileSurvey survey =
        surveyTrainingFile(c.path, c.digest, [&](const uint8_t*) { ++handed; });
    EXPECT_EQ(survey.read, c.read);
    EXPECT_EQ(survey.records, c.records);
    EXPECT_EQ(handed, c.records);
    EXPECT_EQ(survey.groupsWithRecords(), c.groups);
    EXPECT_EQ(!survey.noDataReason().empty(), c.reason) << survey.noDataReason();
    if (c.path != path) continue;
    EXPECT_EQ(survey.length, bytes.size());
    EXPECT_EQ(survey.counts[0], 1u);
    EXPECT_EQ(survey.counts[3], 2u);
    EXPECT_EQ(survey.trainingSteps(), 2 * TRAINING_STEPS);
    EXPECT_EQ(survey.digest,
              c.digest == ReadDigest::take ? fnv1a64(bytes.data(), bytes.size()) : 0u);
  }
}

// Every place the networks come from gives the same record: the lines of
// each group, kept by group and printed in order, the draws, and the file.
TEST_F(TrainingSessionTest, EveryChoiceOfSourceKeepsTheSameRecord) {
  const std::string path =
      writeRecords({solidRecord(2, 0, 9), solidRecord(0, 1, 9), solidRecord(19, 4, 9)});
  const ScopedGroupStep standIn(cheapStep);
  struct Run {
    std::string printed;
    std::array<std::string, GROUP_COUNT> kept;
    uint64_t draws = 0;
    SavedNetworks record;
  };
  const auto run = [&](TrainingSession::Where where, int32_t workers) {
    restartSharedRandom();
    sharedRandom();  // a draw before the training is not the training's
    Run r;
    TrainingSession session;
    session.path = path;
    session.where = where;
    session.workers = workers;
    session.observer.progressLine = [&r](const char* line) { r.printed += line; };
    session.start();
    NetworkBank bank;
    for (int32_t g = 0; g < GROUP_COUNT; ++g) EXPECT_TRUE(session.giveGroup(g, bank.network(g)).ok);
    session.stop();
    r.kept = session.progressLines();
    r.draws = session.draws();
    std::string error;
    EXPECT_TRUE(session.recordInto(r.record, error)) << error;
    return r;
  };
  const Run one = run(TrainingSession::Where::onAskingThread, 1);
  std::string joined;
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const bool trained = g == 0 || g == 2 || g == 19;
    EXPECT_EQ(one.kept[static_cast<size_t>(g)].empty(), !trained) << g;
    joined += one.kept[static_cast<size_t>(g)];
  }
  EXPECT_EQ(joined, one.printed);
  EXPECT_EQ(one.draws, 3 * groupLayerDraws());
  uint64_t digest = 0, length = 0;
  std::string error;
  ASSERT_TRUE(digestFile(path, digest, length, error));
  EXPECT_EQ(one.record.trainingFileDigest, digest);
  EXPECT_EQ(one.record.trainingFileLength, length);
  EXPECT_EQ(one.record.progress, one.kept);
  EXPECT_EQ(one.record.draws, one.draws);
  for (const auto& [where, workers] :
       {std::pair{TrainingSession::Where::inSlices, 1}, std::pair{TrainingSession::Where::ahead, 1},
        std::pair{TrainingSession::Where::ahead, 3}}) {
    const Run other = run(where, workers);
    SCOPED_TRACE(workers);
    EXPECT_EQ(other.printed, one.printed);
    EXPECT_EQ(other.kept, one.kept);
    EXPECT_EQ(other.draws, one.draws);
  }
}

}  // namespace
