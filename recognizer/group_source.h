// Where the program's group networks come from: one source, chosen when
// training starts, that the ticks ask for groups 0, 1, 2, ... in turn. Every
// source leaves the networks, the progress lines and the draws of the shared
// random source exactly as training the groups one after another on the
// asking thread would.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/group_network.h"
#include "engine/random.h"
#include "recognizer/group_run.h"
#include "recognizer/networks_file.h"

class GroupSource {
 public:
  virtual ~GroupSource() = default;

  // Puts group `group`'s network into `network` (empty), with the group's
  // progress lines and its draws; groups are asked for in order.
  virtual void giveGroup(int32_t group, GroupNetwork& network) = 0;

  // giveGroup without waiting for other threads: true once the group is in
  // `network`; false while it is still being made (its progress lines so
  // far are handed meanwhile), and the same group is asked for again later.
  // Nothing may draw from the shared source until the group is in.
  virtual bool tryGiveGroup(int32_t group, GroupNetwork& network) {
    giveGroup(group, network);
    return true;
  }

  // Work still running for later groups ends here (training is over, or the
  // window closes); the groups still asked for are then made on the asking
  // thread.
  virtual void stop() {}

  // Why the training file trains no network at all; empty for a source that
  // gives networks.
  virtual std::string noDataReason() const { return {}; }

  // The groups given so far that stayed untrained for want of memory, or as
  // their read of the training file failed (it was removed or changed
  // meanwhile): a line for each reason, the groups and, for the file, those
  // trained from it before (untrainedGroupsText); empty when none.
  virtual std::string untrainedText() const { return {}; }

  // What the read of the group given last saw (nothing for a source that
  // reads no file).
  virtual GroupFileRead lastRead() const { return {}; }
};

// What became of the groups given: those trained from the file's first
// version, those whose read failed (and the first reason), and those the
// memory could not hold.
struct UntrainedGroups {
  std::vector<int32_t> trained;  // with records, from the file as it was first read
  std::vector<int32_t> unread;
  std::string reason;
  std::vector<int32_t> shortReading, shortTraining;
  // Records per group in the file's first version, once known: only groups
  // that had records are said to be left untrained by a failed read.
  std::optional<GroupRecordCounts> counts = std::nullopt;
  GroupFileRead last;  // the read noted last, failed or not
  // Notes what the group's read and training came to (a read that was
  // stopped counts as none).
  void note(int32_t group, const GroupFileRead& read);
  // A line for the groups the memory could not hold ("out of memory reading
  // group 7, which was not trained"), and one for a failed read; empty when
  // every group given trained.
  std::string text(const std::string& path) const;
};

// Trains each group when it is asked for, on the asking thread, in one go.
class GroupsOnAskingThread : public GroupSource {
 public:
  explicit GroupsOnAskingThread(GroupTraining training);
  void giveGroup(int32_t group, GroupNetwork& network) override;
  std::string untrainedText() const override { return untrained_->text(training_.path); }
  GroupFileRead lastRead() const override { return untrained_->last; }

 private:
  const GroupTraining training_;
  const std::shared_ptr<UntrainedGroups> untrained_;
};

// Trains each group on the asking thread too, but a slice at a time: each
// tryGiveGroup starts the group's run when it first asks for it, then
// makes steps for about `slice` at most, so that the thread can do other
// work between the slices.
class GroupsInSlices : public GroupSource {
 public:
  // `untrained`, where given, is shared with the source that hands groups to
  // this one.
  explicit GroupsInSlices(GroupTraining training,
                          std::chrono::microseconds slice = std::chrono::milliseconds(10),
                          std::shared_ptr<UntrainedGroups> untrained = {});
  void giveGroup(int32_t group, GroupNetwork& network) override;
  bool tryGiveGroup(int32_t group, GroupNetwork& network) override;
  std::string untrainedText() const override { return untrained_->text(training_.path); }
  GroupFileRead lastRead() const override { return untrained_->last; }

 private:
  const GroupTraining training_;
  const std::chrono::microseconds slice_;
  const std::shared_ptr<UntrainedGroups> untrained_;
  int32_t group_ = -1;           // the group being trained; -1 for none
  std::optional<GroupRun> run_;  // its run
};

// A file that trains nothing: every group keeps its empty network, and
// nothing draws.
class NoGroups : public GroupSource {
 public:
  explicit NoGroups(std::string reason);
  void giveGroup(int32_t, GroupNetwork&) override {}
  std::string noDataReason() const override { return reason_; }

 private:
  const std::string reason_;
};

// Networks saved by an earlier training: each group's network and progress
// lines come from the file, and the shared source moves on as building the
// network did. The saved training drew each group's weights from a fresh
// source moved on by the groups before it; once anything else has drawn (a
// Tab), the saved networks of the groups left no longer fit, and from that
// group on the source that `retrain` makes (given the group) gives them,
// from the real state.
class SavedGroups : public GroupSource {
 public:
  using Retrain = std::function<std::unique_ptr<GroupSource>(int32_t firstGroup)>;
  SavedGroups(std::unique_ptr<SavedNetworks> saved, std::function<void(const char*)> progressLine,
              Retrain retrain);
  void giveGroup(int32_t group, GroupNetwork& network) override;
  bool tryGiveGroup(int32_t group, GroupNetwork& network) override;
  void stop() override;
  std::string noDataReason() const override;
  std::string untrainedText() const override {
    return trained_ ? trained_->untrainedText() : std::string{};
  }
  GroupFileRead lastRead() const override {
    return trained_ ? trained_->lastRead() : GroupFileRead{};
  }

 private:
  bool give(int32_t group, GroupNetwork& network, bool wait);

  std::unique_ptr<SavedNetworks> saved_;
  const std::function<void(const char*)> progressLine_;
  const Retrain retrain_;
  RandomSource expected_;                 // the state the saved training drew from
  std::unique_ptr<GroupSource> trained_;  // after a draw between the groups
};
