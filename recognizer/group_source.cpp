#include "recognizer/group_source.h"

#include <utility>

#include "recognizer/group_network.h"

void UntrainedGroups::note(int32_t group, const GroupFileRead& read) {
  if (read.ok || read.error.empty()) return;
  if (groups.empty()) reason = read.error;
  groups.push_back(group);
}

std::string UntrainedGroups::text(const std::string& path) const {
  return groups.empty() ? std::string{} : untrainedGroupsText(path, reason, groups);
}

TrainedOnAskingThread::TrainedOnAskingThread(GroupTraining training,
                                             std::shared_ptr<UntrainedGroups> untrained)
    : training_(std::move(training)),
      untrained_(untrained ? std::move(untrained) : std::make_shared<UntrainedGroups>()) {}

void TrainedOnAskingThread::giveGroup(int32_t group, Network& network) {
  GroupFileRead read;
  trainGroupNetwork(network, group, training_.path, training_.observer, training_.step, &read,
                    training_.machine.memoryBudget);
  untrained_->note(group, read);
}

TrainedAhead::TrainedAhead(GroupTraining training, int32_t workers, int32_t firstGroup)
    : asking_(training, untrained_),
      ahead_(std::make_unique<TrainingAhead>(training.path, workers, training.observer,
                                             training.step, sharedRandomSource(), firstGroup,
                                             training.machine)) {}

void TrainedAhead::giveGroup(int32_t group, Network& network) {
  if (ahead_) {
    GroupFileRead read;
    ahead_->finishGroup(group, network, sharedRandomSource(), &read);
    untrained_->note(group, read);
  } else
    asking_.giveGroup(group, network);
}

void TrainedAhead::stop() {
  if (ahead_) ahead_->stop();
  ahead_.reset();
}

NoGroups::NoGroups(std::string reason) : reason_(std::move(reason)) {}

SavedGroups::SavedGroups(std::unique_ptr<SavedNetworks> saved,
                         std::function<void(const char*)> progressLine, Retrain retrain)
    : saved_(std::move(saved)),
      progressLine_(std::move(progressLine)),
      retrain_(std::move(retrain)) {}

void SavedGroups::giveGroup(int32_t group, Network& network) {
  if (!trained_ && sharedRandomSource() != expected_) {
    saved_.reset();
    trained_ = retrain_(group);
  }
  if (trained_) {
    trained_->giveGroup(group, network);
    return;
  }
  // The lines one by one, and the draws of building the group's layers.
  Network& saved = saved_->bank.network(group);
  const std::string& lines = saved_->progress[static_cast<size_t>(group)];
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    const size_t next = end == std::string::npos ? lines.size() : end + 1;
    progressLine_(lines.substr(at, next - at).c_str());
    at = next;
  }
  if (!saved.layers.empty()) {
    sharedRandomSource().skip(groupLayerDraws());
    expected_.skip(groupLayerDraws());
  }
  network = std::move(saved);
}

void SavedGroups::stop() {
  if (trained_) trained_->stop();
}

std::string SavedGroups::noDataReason() const {
  return trained_ ? trained_->noDataReason() : std::string{};
}
