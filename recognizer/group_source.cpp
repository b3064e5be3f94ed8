#include "recognizer/group_source.h"

#include <new>
#include <utility>

#include "dataset/training_file.h"
#include "recognizer/group_network.h"
#include "recognizer/messages.h"

void UntrainedGroups::note(int32_t group, const GroupFileRead& read) {
  last = read;
  if (read.memoryShort == GroupFileRead::MemoryShort::reading) {
    shortReading.push_back(group);
  } else if (read.memoryShort == GroupFileRead::MemoryShort::training) {
    shortTraining.push_back(group);
  } else if (read.ok) {
    if (!counts) counts = read.counts;
    if (read.counts[static_cast<size_t>(group)] != 0 && !read.overLimit) trained.push_back(group);
  } else if (!read.error.empty()) {
    if (unread.empty()) reason = read.error;
    unread.push_back(group);
  }
}

std::string UntrainedGroups::text(const std::string& path) const {
  std::string text;
  const auto add = [&](std::string line) { text += (text.empty() ? "" : "\n") + line; };
  for (const auto& [doing, groups] :
       {std::pair{"reading ", &shortReading}, std::pair{"training ", &shortTraining}})
    if (!groups->empty()) add(outOfMemoryGroupsText(doing, *groups));
  if (!unread.empty()) {
    // Groups that had no records lose nothing, unless no other is named.
    std::vector<int32_t> lost;
    for (const int32_t g : unread)
      if (!counts || (*counts)[static_cast<size_t>(g)] != 0) lost.push_back(g);
    add(untrainedGroupsText(path, reason, trained, lost.empty() ? unread : lost));
  }
  return text;
}

TrainedOnAskingThread::TrainedOnAskingThread(GroupTraining training,
                                             std::shared_ptr<UntrainedGroups> untrained)
    : training_(std::move(training)),
      untrained_(untrained ? std::move(untrained) : std::make_shared<UntrainedGroups>()) {
  if (!untrained_->counts) untrained_->counts = training_.counts;
}

void TrainedOnAskingThread::giveGroup(int32_t group, Network& network) {
  GroupFileRead read;
  trainGroupNetwork(network, group, training_.path, training_.observer, &read,
                    training_.machine.memoryBudget, training_.digest, training_.first);
  untrained_->note(group, read);
}

TrainedInSlices::TrainedInSlices(GroupTraining training, std::chrono::microseconds slice,
                                 std::shared_ptr<UntrainedGroups> untrained)
    : training_(std::move(training)),
      slice_(slice),
      untrained_(untrained ? std::move(untrained) : std::make_shared<UntrainedGroups>()) {
  if (!untrained_->counts) untrained_->counts = training_.counts;
}

void TrainedInSlices::giveGroup(int32_t group, Network& network) {
  while (!tryGiveGroup(group, network)) {
  }
}

bool TrainedInSlices::tryGiveGroup(int32_t group, Network& network) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + slice_;
  if (group_ != group) {
    // The group's weights are drawn now, as the group is first asked for.
    samples_ = loadGroupSamples(group, training_.path, read_, nullptr,
                                samplesWithin(training_.machine.memoryBudget), training_.digest,
                                training_.first ? &*training_.first : nullptr);
    if (read_.overLimit)
      tellNotice(training_.observer,
                 groupTooBigText(group, read_.counts[static_cast<size_t>(group)],
                                 training_.machine.memoryBudget));
    network_ = Network{};
    progress_ = TrainingProgress{};
    group_ = group;
    try {
      buildGroupNetwork(network_, samples_);
    } catch (const std::bad_alloc&) {
      read_.memoryShort = GroupFileRead::MemoryShort::training;
    }
  }
  // At least one step a slice, so that the training always moves on.
  bool first = true;
  const auto pause = [&] {
    const bool over = !first && Clock::now() >= end;
    first = false;
    return over;
  };
  if (read_.memoryShort == GroupFileRead::MemoryShort::training) {
    network_ = Network{};  // a network half built or trained answers nothing worth having
  } else {
    try {
      if (!trainSomeSteps(network_, samples_, progress_, training_.observer, groupStep(), pause))
        return false;
    } catch (const std::bad_alloc&) {
      read_.memoryShort = GroupFileRead::MemoryShort::training;
      network_ = Network{};
    }
  }
  untrained_->note(group, read_);
  network = std::move(network_);
  network_ = Network{};
  samples_ = SampleSet{};
  group_ = -1;
  return true;
}

TrainedAhead::TrainedAhead(GroupTraining training, int32_t workers, int32_t firstGroup)
    : asking_(training, std::chrono::milliseconds(10), untrained_),
      ahead_(std::make_unique<TrainingAhead>(training.path, workers, training.observer,
                                             sharedRandomSource(), firstGroup, training.machine,
                                             training.digest, training.first)) {
  if (!untrained_->counts) untrained_->counts = training.counts;
  // No worker could start (it has been said): the groups train in slices.
  if (ahead_->workers() == 0) ahead_.reset();
}

void TrainedAhead::giveGroup(int32_t group, Network& network) {
  if (ahead_) {
    GroupFileRead read;
    ahead_->finishGroup(group, network, sharedRandomSource(), &read);
    untrained_->note(group, read);
  } else
    asking_.giveGroup(group, network);
}

bool TrainedAhead::tryGiveGroup(int32_t group, Network& network) {
  if (!ahead_) return asking_.tryGiveGroup(group, network);
  GroupFileRead read;
  if (ahead_->tryFinishGroup(group, network, sharedRandomSource(), &read) ==
      TrainingAhead::Finish::pending)
    return false;
  untrained_->note(group, read);
  return true;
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
  give(group, network, true);
}

bool SavedGroups::tryGiveGroup(int32_t group, Network& network) {
  return give(group, network, false);
}

bool SavedGroups::give(int32_t group, Network& network, bool wait) {
  if (!trained_ && sharedRandomSource() != expected_) {
    saved_.reset();
    trained_ = retrain_(group);
  }
  if (trained_) {
    if (!wait) return trained_->tryGiveGroup(group, network);
    trained_->giveGroup(group, network);
    return true;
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
  return true;
}

void SavedGroups::stop() {
  if (trained_) trained_->stop();
}

std::string SavedGroups::noDataReason() const {
  return trained_ ? trained_->noDataReason() : std::string{};
}
