#include "recognizer/training_session.h"

#include <cstdio>
#include <utility>

#include "engine/random.h"
#include "platform/process.h"
#include "recognizer/messages.h"

int32_t TrainingFileSurvey::groupsWithRecords() const {
  int32_t groups = 0;
  for (const uint32_t c : counts)
    if (c != 0) ++groups;
  return groups;
}

int64_t TrainingFileSurvey::trainingSteps() const {
  int64_t steps = 0;
  for (const uint32_t c : counts) steps += trainingStepsFor(c);
  return steps;
}

std::string TrainingFileSurvey::noDataReason() const {
  if (!read) return error;
  return groupsWithRecords() == 0 ? nothingToTrainReason(length, records) : std::string{};
}

TrainingFileSurvey surveyTrainingFile(const std::string& path, ReadDigest digest,
                                      const std::function<void(const uint8_t*)>& onRecord) {
  TrainingFileSurvey survey;
  survey.read = readRecords(
      path, survey.length, survey.error,
      [&](const uint8_t* record) {
        ++survey.records;
        if (record[0] < GROUP_COUNT) ++survey.counts[record[0]];
        if (onRecord) onRecord(record);
      },
      nullptr, digest == ReadDigest::take ? &survey.digest : nullptr, nullptr, &survey.version);
  return survey;
}

// The lines handed so far by group, the group being given, and where the
// draws stood when the training started and after group 19.
struct TrainingSession::Record {
  std::array<std::string, GROUP_COUNT> lines;
  int32_t group = 0;
  uint64_t drawsAtStart = 0;
  uint64_t draws = 0;
};

TrainingSession::TrainingSession() : record_(std::make_shared<Record>()) {}

const TrainingFileSurvey& TrainingSession::survey(
    const std::function<void(const uint8_t*)>& onRecord) {
  surveyed_ = surveyTrainingFile(path, digest, onRecord);
  return *surveyed_;
}

TrainingObserver TrainingSession::keepingObserver() const {
  TrainingObserver keeping = observer;
  keeping.progressLine = [record = record_, print = observer.progressLine](const char* line) {
    if (record->group >= 0 && record->group < GROUP_COUNT)
      record->lines[static_cast<size_t>(record->group)] += line;
    if (print) print(line);
  };
  return keeping;
}

std::unique_ptr<GroupSource> TrainingSession::sourceFrom(int32_t firstGroup) const {
  // A file that trains no group is said once, and the groups then come
  // empty without the file being read again.
  // Every group's read must then find the file as this first read did.
  FileVersion first;
  const std::string problem =
      surveyed_ ? surveyed_->noDataReason() : trainingDataProblem(path, &first);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s%s\n", programPrefix().c_str(),
                 noTrainingDataText(path, problem).c_str());
    return std::make_unique<NoGroups>(problem);
  }
  GroupTraining training{path,
                         keepingObserver(),
                         machine,
                         digest,
                         surveyed_ ? surveyed_->version : first,
                         surveyed_ ? std::optional(surveyed_->counts) : std::nullopt};
  switch (where) {
    case Where::ahead:
      if (TRAINING_THREADS_IN_BUILD && firstGroup < GROUP_COUNT)
        return std::make_unique<TrainedAhead>(std::move(training), workers, firstGroup);
      return std::make_unique<TrainedInSlices>(std::move(training));
    case Where::onAskingThread:
      return std::make_unique<TrainedOnAskingThread>(std::move(training));
    case Where::inSlices:
      break;
  }
  return std::make_unique<TrainedInSlices>(std::move(training));
}

void TrainingSession::start(int32_t firstGroup) {
  if (groups) return;
  record_->drawsAtStart = sharedRandomDrawCount();
  groups = sourceFrom(firstGroup);
}

void TrainingSession::startFromSaved(std::unique_ptr<SavedNetworks> saved) {
  record_->drawsAtStart = sharedRandomDrawCount();
  groups =
      std::make_unique<SavedGroups>(std::move(saved), keepingObserver().progressLine,
                                    [this](int32_t firstGroup) { return sourceFrom(firstGroup); });
}

bool TrainingSession::tryGiveGroup(int32_t group, Network& network) {
  record_->group = group;
  if (!groups->tryGiveGroup(group, network)) return false;
  if (group == GROUP_COUNT - 1) record_->draws = sharedRandomDrawCount() - record_->drawsAtStart;
  return true;
}

GroupFileRead TrainingSession::giveGroup(int32_t group, Network& network) {
  record_->group = group;
  groups->giveGroup(group, network);
  if (group == GROUP_COUNT - 1) record_->draws = sharedRandomDrawCount() - record_->drawsAtStart;
  return groups->lastRead();
}

void TrainingSession::stop() {
  if (groups) groups->stop();
}

std::string TrainingSession::noDataReason() const {
  return groups ? groups->noDataReason() : std::string{};
}

std::string TrainingSession::untrainedText() const {
  return groups ? groups->untrainedText() : std::string{};
}

const std::array<std::string, GROUP_COUNT>& TrainingSession::progressLines() const {
  return record_->lines;
}

uint64_t TrainingSession::draws() const {
  return record_->draws;
}

bool TrainingSession::recordInto(SavedNetworks& saved, std::string& error) const {
  saved.progress = record_->lines;
  saved.draws = record_->draws;
  return digestFile(path, saved.trainingFileDigest, saved.trainingFileLength, error);
}
