// Trains the group networks on worker threads ahead of the moment they are
// asked for, so that asking for groups 0, 1, 2, ... in turn gives exactly
// what training them one after another on the asking thread gives: the same
// networks to the bit, the same progress lines in the same order on the
// asking thread, and the same draws of the random source.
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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/group_network.h"
#include "engine/random.h"
#include "recognizer/group_trainer.h"
#include "recognizer/training_threads.h"

class TrainingAhead {
 public:
  // Trains groups `firstGroup` to 19 on min(workers, groups left) threads
  // (at least one), predicting from `random` as it is now. One starts at
  // once; once its read of the file has counted the groups' records, the
  // others start, as many as keep the samples they hold together within the
  // memory budget of `machine`, which starts them. A thread that cannot start is said on
  // standard error and the training goes on with those it has; with none,
  // finishGroup trains each group on the calling thread. Each group
  // reads `path` itself. The observer's progress lines
  // reach it on the thread that finishes the group, in order; its stepDone
  // is called on the worker threads, after every step of every job (work
  // that is thrown away included), so it must be safe to call from several
  // threads at once. The groups' reads take the digest of the bytes only
  // where `digest` asks for it, and must see the version `first` (where set).
  TrainingAhead(std::string path, int32_t workers, TrainingObserver observer,
                const RandomSource& random, int32_t firstGroup = 0, TrainingMachine machine = {},
                ReadDigest digest = ReadDigest::skip, std::optional<FileVersion> first = {});
  ~TrainingAhead();
  TrainingAhead(const TrainingAhead&) = delete;
  TrainingAhead& operator=(const TrainingAhead&) = delete;

  // Finishes group `group` into `network` (empty) as trainGroupNetwork would
  // with `random` as its source: waits for the group's worker, hands the
  // group's progress lines to the observer on the calling thread as they
  // come, moves the trained layers into `network` and moves `random` on by
  // the group's draws. Groups must be asked for in order. False when the
  // group's read of the file failed (the group then has no samples). `seen`,
  // where given, receives what that read saw. A group whose samples the
  // memory could not hold beside the other workers' is trained again on the
  // calling thread.
  bool finishGroup(int32_t group, GroupNetwork& network, RandomSource& random,
                   GroupFileRead* seen = nullptr);

  // finishGroup without waiting: hands the group's progress lines that have
  // come so far and, once the group is trained, finishes it. Pending while
  // its worker is still at it (or none could start: see finishGroup, which
  // then trains it here). Nothing may draw from `random` between the calls
  // for one group.
  enum class Finish { pending, trained, readFailed };
  Finish tryFinishGroup(int32_t group, GroupNetwork& network, RandomSource& random,
                        GroupFileRead* seen = nullptr);

  // Every worker ends at its next step or file piece and is joined; also
  // done by the destructor. No group can be finished afterwards.
  void stop();

  // The worker threads started so far.
  int32_t workers() const;

 private:
  struct Job;

  void work();
  Finish finish(int32_t group, GroupNetwork& network, RandomSource& random, GroupFileRead* seen,
                bool wait);
  void runJob(Job& job);
  // Trains the group on the calling thread, drawing from `random`, as
  // trainGroupNetwork would; the mutex must not be held.
  Finish trainHere(int32_t group, GroupNetwork& network, RandomSource& random, GroupFileRead* seen);
  // Starts threads until there are `count`, or until one cannot start (said
  // as one of `planned`). The mutex must be held.
  void startWorkers(int32_t count, int32_t planned);
  // New jobs for groups `firstGroup` to 19, predicted from `random`; the old
  // ones are told to stop. The mutex must be held.
  void plan(int32_t firstGroup, const RandomSource& random);

  const std::string path_;
  const TrainingObserver observer_;
  const ReadDigest digest_;                 // for every group's read
  const std::optional<FileVersion> first_;  // which every group's read must see
  const int32_t workersWanted_;             // before the memory bound
  const uint64_t budget_;                   // bytes of samples all workers may hold
  const ThreadStarter startThread_;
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
};
