#include "recognizer/training_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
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
    const FileSurvey survey = surveyTrainingFile(c.path, c.digest);
    EXPECT_EQ(survey.read, c.read);
    EXPECT_EQ(survey.records, c.records);
    EXPECT_EQ(trainableGroupCount(survey), c.groups);
    EXPECT_EQ(!survey.noDataReason().empty(), c.reason) << survey.noDataReason();
    if (c.path != path) continue;
    EXPECT_EQ(survey.length, bytes.size());
    EXPECT_EQ(survey.counts[0], 1u);
    EXPECT_EQ(survey.counts[3], 2u);
    EXPECT_EQ(trainingStepsFor(survey.counts), 2 * TRAINING_STEPS);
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
    // The callback writes into `r`, which is declared before the session and so outlives it.
    session.observer.progressLine = [&r](const char* line) { r.printed += line; };
    session.start();
    NetworkBank bank;
    // Groups are asked for in ascending order, and those without records must succeed too.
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
  // Only the three groups with records add draws.
  EXPECT_EQ(one.draws, 3 * groupLayerDraws());
  uint64_t digest = 0, length = 0;
  std::string error;
  ASSERT_TRUE(digestFile(path, digest, length, error));
  EXPECT_EQ(one.record.trainingFileDigest, digest);
  EXPECT_EQ(one.record.trainingFileLength, length);
  EXPECT_EQ(one.record.progress, one.kept);
  EXPECT_EQ(one.record.draws, one.draws);
  // The sliced run and the runs ahead, with one worker and with three, must match the first run
  // exactly, whatever order the workers finish in.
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

// The record is the networks' own: a Tab between the groups draws, but
// none of its draws is the networks'. It names the bytes the survey read
// where it took their digest (the file may change after), else the file as
// it is; after a start from saved networks, the file those named.
TEST_F(TrainingSessionTest, TheRecordIsTheNetworksOwnAndNamesTheFileTheyCameFrom) {
  const std::string path =
      writeRecords({solidRecord(2, 0, 9), solidRecord(0, 1, 9), solidRecord(19, 4, 9)});
  uint64_t digest = 0, length = 0;
  std::string error;
  ASSERT_TRUE(digestFile(path, digest, length, error)) << error;
  const ScopedGroupStep standIn(cheapStep);
  const auto train = [&](TrainingSession& session, const std::set<int32_t>& tabsBefore,
                         NetworkBank& bank) {
    restartSharedRandom();
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      if (tabsBefore.count(g) != 0) sharedRandom();
      session.giveGroup(g, bank.network(g));
    }
    session.stop();
  };
  for (const bool surveyed : {false, true}) {
    SCOPED_TRACE(surveyed ? "surveyed, with the digest" : "not surveyed");
    TrainingSession session;
    session.path = path;
    session.where = TrainingSession::Where::onAskingThread;
    session.observer.progressLine = {};
    if (surveyed) {
      session.digest = ReadDigest::take;
      session.survey();
    }
    session.start();
    auto saved = std::make_unique<SavedNetworks>();
    train(session, {0, 1, 5}, saved->bank);
    EXPECT_EQ(sharedRandomDrawCount(), 3 * groupLayerDraws() + 3);
    EXPECT_EQ(session.draws(), 3 * groupLayerDraws());
    // Grown by a byte after the training.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputc(7, file);
    std::fclose(file);
    ASSERT_TRUE(session.recordInto(*saved, error)) << error;
    EXPECT_EQ(saved->draws, session.draws());
    EXPECT_EQ(saved->trainingFileLength, surveyed ? length : length + 1);
    uint64_t now = 0, nowLength = 0;
    ASSERT_TRUE(digestFile(path, now, nowLength, error)) << error;
    EXPECT_EQ(saved->trainingFileDigest, surveyed ? digest : now);
    std::filesystem::resize_file(path, length);

    // The saved networks again, naming another file: the record names it
    // too, and the draws are the same.
    saved->trainingFileLength = 12;
    saved->trainingFileDigest = 34;
    TrainingSession fromSaved;
    fromSaved.path = pathOf("missing.bin");
    fromSaved.observer.progressLine = {};
    fromSaved.startFromSaved(std::move(saved));
    NetworkBank bank;
    train(fromSaved, {}, bank);
    SavedNetworks again;
    ASSERT_TRUE(fromSaved.recordInto(again, error)) << error;
    EXPECT_EQ(again.draws, 3 * groupLayerDraws());
    EXPECT_EQ(again.trainingFileLength, 12u);
    EXPECT_EQ(again.trainingFileDigest, 34u);
  }
}

}  // namespace
