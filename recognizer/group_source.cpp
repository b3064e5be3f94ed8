/*
 * Gives out group networks, either trained through GroupRun or taken from saved ones, and keeps
 * account of the groups left untrained. The training sources draw weights from the shared random
 * source, so the order in which groups are asked for decides the result. SavedGroups hands over
 * saved networks while the shared source equals its own copy, and turns to a training source for
 * good once they differ.
 */
#include "recognizer/group_source.h"

#include <utility>

#include "recognizer/group_network.h"
#include "recognizer/messages.h"

void UntrainedGroups::note(int32_t group, const GroupFileRead& read) {
  last = read;
  // Memory comes before ok, since a run that fails in training sets only memoryShort and leaves ok
  // as the read left it.
  if (read.memoryShort == GroupFileRead::MemoryShort::reading) {
    shortReading.push_back(group);
  } else if (read.memoryShort == GroupFileRead::MemoryShort::training) {
    shortTraining.push_back(group);
  } else if (read.ok) {
    if (!counts) counts = read.counts;
    if (read.counts[static_cast<size_t>(group)] != 0 && !read.overLimit) trained.push_back(group);
  } else if (!read.error.empty()) {
    // Only the first failure's reason is kept; later ones just add their group.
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
    // If groups 3 and 5 failed and group 3 had no records, only 5 is named; if neither had any,
    // both are.
    add(untrainedGroupsText(path, reason, trained, lost.empty() ? unread : lost));
  }
  return text;
}

GroupsOnAskingThread::GroupsOnAskingThread(GroupTraining training)
    : training_(std::move(training)), untrained_(std::make_shared<UntrainedGroups>()) {
  untrained_->counts = training_.counts;
}

void GroupsOnAskingThread::giveGroup(int32_t group, GroupNetwork& network) {
  GroupRun run(group, training_, training_.observer);
  run.build(sharedRandomSource());
  // With neither a pause nor a stop flag, this returns only once the training is done.
  run.steps();
  untrained_->note(group, run.finish(network));
}

GroupsInSlices::GroupsInSlices(GroupTraining training, std::chrono::microseconds slice,
                               std::shared_ptr<UntrainedGroups> untrained)
    : training_(std::move(training)),
      slice_(slice),
      untrained_(untrained ? std::move(untrained) : std::make_shared<UntrainedGroups>()) {
  // A shared account may already hold counts, and those are kept.
  if (!untrained_->counts) untrained_->counts = training_.counts;
}

void GroupsInSlices::giveGroup(int32_t group, GroupNetwork& network) {
  // Each call makes at least one step or finishes the group, so the loop comes to an end.
  while (!tryGiveGroup(group, network)) {
  }
}

bool GroupsInSlices::tryGiveGroup(int32_t group, GroupNetwork& network) {
  using Clock = std::chrono::steady_clock;
  // Taken before the read and the build, so their time counts against the slice; after a slow read
  // the first call makes a single step.
  const Clock::time_point end = Clock::now() + slice_;
  if (group_ != group) {
    // The group's weights are drawn now, as the group is first asked for.
    run_.reset();
    run_.emplace(group, training_, training_.observer);
    group_ = group;
    run_->build(sharedRandomSource());
  }
  // At least one step a slice, so that the training always moves on.
  bool first = true;
  const auto pause = [&] {
    const bool over = !first && Clock::now() >= end;
    first = false;
    return over;
  };
  if (!run_->steps(pause)) return false;
  untrained_->note(group, run_->finish(network));
  // Ends the run at once, so its samples do not stay in memory until the next group is asked for.
  run_.reset();
  group_ = -1;
  return true;
}

NoGroups::NoGroups(std::string reason) : reason_(std::move(reason)) {}

SavedGroups::SavedGroups(std::unique_ptr<SavedNetworks> saved,
                         std::function<void(const char*)> progressLine, Retrain retrain)
    : saved_(std::move(saved)),
      progressLine_(std::move(progressLine)),
      retrain_(std::move(retrain)) {}

void SavedGroups::giveGroup(int32_t group, GroupNetwork& network) {
  give(group, network, true);
}

bool SavedGroups::tryGiveGroup(int32_t group, GroupNetwork& network) {
  return give(group, network, false);
}

bool SavedGroups::give(int32_t group, GroupNetwork& network, bool wait) {
  // Compared before each group until the first mismatch; once trained_ is set, the saved networks
  // are never used again.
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
  GroupNetwork& saved = saved_->bank.network(group);
  const std::string& lines = saved_->progress[static_cast<size_t>(group)];
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    // A last line without a newline is handed over too: "a\nb" gives "a\n" and then "b".
    const size_t next = end == std::string::npos ? lines.size() : end + 1;
    progressLine_(lines.substr(at, next - at).c_str());
    at = next;
  }
  // Both sources move by the same amount, or the next group's comparison would fail and start a
  // retraining. An empty network drew nothing, so nothing is skipped for it.
  if (!saved.empty()) {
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
