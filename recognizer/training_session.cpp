/*
 * Picks where the group networks come from, passes each request on to that source, and keeps a
 * running record of what was given. A source must be set, by start or startFromSaved, before a
 * group is asked for. Each request first notes its group number, so that the progress lines the
 * source sends back during the call are filed under it. Each network given then adds to the draw
 * count, and recordInto copies lines, draws and the training file's identity out for saving.
 */
#include "recognizer/training_session.h"

#include <cstdio>
#include <utility>

#include "engine/random.h"
#include "recognizer/group_network.h"
#include "recognizer/training_ahead.h"
#include "platform/process.h"
#include "recognizer/messages.h"

// The lines handed so far by group, the group being given, the draws of the
// networks given, and the training file the saved networks named.
struct TrainingSession::Record {
  std::array<std::string, GROUP_COUNT> lines;
  int32_t group = 0;
  uint64_t draws = 0;
  struct NamedFile {
    uint64_t length = 0;
    uint64_t digest = 0;
  };
  // Empty unless startFromSaved ran; when set, recordInto takes it before the survey or the file
  // on disk.
  std::optional<NamedFile> savedFrom;
};

TrainingSession::TrainingSession() : record_(std::make_shared<Record>()) {}

const FileSurvey& TrainingSession::survey() {
  // A second call overwrites the survey that an earlier returned reference points to.
  surveyed_ = surveyTrainingFile(path, digest);
  return *surveyed_;
}

TrainingObserver TrainingSession::keepingObserver() const {
  TrainingObserver keeping = observer;
  // The callback holds its own share of the record instead of the session's address, so a source
  // that outlives or is moved apart from the session still writes to live memory.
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
  // With a survey kept, `first` stays unfilled, which is why the version below is then taken from
  // the survey.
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
      // With firstGroup 20 no group is left to train, yet the worker source would still start one
      // thread, so slices are used.
      if (TRAINING_THREADS_IN_BUILD && firstGroup < GROUP_COUNT)
        return std::make_unique<GroupsOnWorkers>(std::move(training), workers, firstGroup);
      return std::make_unique<GroupsInSlices>(std::move(training));
    case Where::onAskingThread:
      return std::make_unique<GroupsOnAskingThread>(std::move(training));
    case Where::inSlices:
      break;
  }
  return std::make_unique<GroupsInSlices>(std::move(training));
}

void TrainingSession::start(int32_t firstGroup) {
  if (groups) return;
  groups = sourceFrom(firstGroup);
}

void TrainingSession::startFromSaved(std::unique_ptr<SavedNetworks> saved) {
  // Copied before the move below, which leaves `saved` null.
  record_->savedFrom = Record::NamedFile{saved->trainingFileLength, saved->trainingFileDigest};
  groups =
      std::make_unique<SavedGroups>(std::move(saved), keepingObserver().progressLine,
                                    [this](int32_t firstGroup) { return sourceFrom(firstGroup); });
}

bool TrainingSession::tryGiveGroup(int32_t group, GroupNetwork& network) {
  // Set before the source is asked, because lines arrive inside that call. A false return keeps
  // those lines, and the next try appends to them.
  record_->group = group;
  if (!groups->tryGiveGroup(group, network)) return false;
  noteGiven(network);
  return true;
}

GroupFileRead TrainingSession::giveGroup(int32_t group, GroupNetwork& network) {
  record_->group = group;
  groups->giveGroup(group, network);
  noteGiven(network);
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

void TrainingSession::noteGiven(const GroupNetwork& network) {
  // An empty network took no draws: 18 trained groups and 2 empty ones count 18 times
  // groupLayerDraws().
  if (!network.empty()) record_->draws += groupLayerDraws();
}

bool TrainingSession::recordInto(SavedNetworks& saved, std::string& error) const {
  saved.progress = record_->lines;
  saved.draws = record_->draws;
  if (record_->savedFrom) {
    saved.trainingFileLength = record_->savedFrom->length;
    saved.trainingFileDigest = record_->savedFrom->digest;
    return true;
  }
  // A survey made without the digest has no identity to give, so the whole file is read below.
  if (surveyed_ && surveyed_->read && digest == ReadDigest::take) {
    saved.trainingFileLength = surveyed_->length;
    saved.trainingFileDigest = surveyed_->digest;
    return true;
  }
  return digestFile(path, saved.trainingFileDigest, saved.trainingFileLength, error);
}
