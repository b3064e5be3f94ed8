// The group networks trained on worker threads ahead of the moment they are
// asked for, so that asking for groups 0, 1, 2, ... in turn gives exactly
// what training them one after another on the asking thread gives: the same
// networks to the bit, the same progress lines in the same order on the
// asking thread, and the same draws of the shared random source.
//
// The weights of a group are drawn from the state the source has when the
// group is asked for. A worker cannot wait for that moment, so it predicts
// the state: the state its plan started from, moved on by the draws of the
// groups before it that have records (empty groups draw nothing). When the
// group is asked for, the real state is compared with the prediction; if
// anything drew in between, that group and every later one are thrown away
// and trained again from the real state.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/group_network.h"
#include "engine/random.h"
#include "recognizer/group_run.h"
#include "recognizer/group_source.h"
#include "recognizer/training_threads.h"

class GroupsOnWorkers : public GroupSource {
 public:
  // Trains groups `firstGroup` to 19 on min(workers, groups left) threads
  // (at least one), predicting from the shared source as it is now. One
  // starts at once; once its read of the file has counted the groups'
  // records, the others start, as many as keep the samples they hold
  // together within the memory budget of the training's machine, which
  // starts them. A thread that cannot start is said on standard error and
  // the training goes on with those it has; with none (said through the
  // observer's notice), the groups train on the asking thread in slices, as
  // they do once stopped. Each group reads the file itself. The observer's
  // progress lines reach it on the asking thread, in order; its stepDone is
  // called on the worker threads, after every step of every job (work that
  // is thrown away included), so it must be safe to call from several
  // threads at once.
  GroupsOnWorkers(GroupTraining training, int32_t workers, int32_t firstGroup);
  ~GroupsOnWorkers() override;
  GroupsOnWorkers(const GroupsOnWorkers&) = delete;
  GroupsOnWorkers& operator=(const GroupsOnWorkers&) = delete;

  // Waits for the group's worker, hands the group's progress lines to the
  // observer on the asking thread as they come, moves the trained layers
  // into `network` and moves the shared source on by the group's draws. A
  // group whose samples the memory could not hold beside the other workers'
  // is trained again on the asking thread.
  void giveGroup(int32_t group, GroupNetwork& network) override;
  // The same without waiting: hands the group's progress lines that have
  // come so far and, once the group is trained, gives it.
  bool tryGiveGroup(int32_t group, GroupNetwork& network) override;
  // Every worker ends at its next step or file piece and is joined; also
  // done by the destructor. The groups asked for afterwards train in slices.
  void stop() override;
  std::string untrainedText() const override { return slices_.untrainedText(); }
  GroupFileRead lastRead() const override { return untrained_->last; }

  // The worker threads started so far.
  int32_t workers() const;

 private:
  struct Job;

  void work();
  // False while the group is still pending (only where not `wait`).
  bool finish(int32_t group, GroupNetwork& network, GroupFileRead& seen, bool wait);
  void runJob(Job& job);
  // Trains the group on the asking thread in one go; the mutex must not be
  // held.
  GroupFileRead trainHere(int32_t group, GroupNetwork& network);
  // Starts threads until there are `count`, or until one cannot start (said
  // as one of `planned`). The mutex must be held.
  void startWorkers(int32_t count, int32_t planned);
  // New jobs for groups `firstGroup` to 19, predicted from `random`; the old
  // ones are told to stop. The mutex must be held.
  void plan(int32_t firstGroup, const RandomSource& random);

  const std::shared_ptr<UntrainedGroups> untrained_ = std::make_shared<UntrainedGroups>();
  const GroupTraining training_;
  GroupsInSlices slices_;        // once no worker trains
  const int32_t workersWanted_;  // before the memory bound
  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;  // a job to claim, or stopping
  std::condition_variable jobChanged_;     // a job's start, lines or end
  std::array<std::shared_ptr<Job>, GROUP_COUNT> jobs_;
  int32_t nextToClaim_ = GROUP_COUNT;
  bool stopping_ = false;
  bool workersChosen_ = false;  // the count after the first read is settled
  GroupRecordCounts counts_{};  // from the first read, once workersChosen_
  bool startFailed_ = false;    // no more threads are tried
  std::vector<std::thread> threads_;
  bool ahead_ = true;  // workers train the groups asked for
};
