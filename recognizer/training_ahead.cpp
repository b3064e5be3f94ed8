#include "recognizer/training_ahead.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "platform/memory_release.h"
#include "platform/process.h"
#include "recognizer/group_network.h"
#include "recognizer/messages.h"
#include "recognizer/training_threads.h"

// One group's training under one plan. The worker that claims it owns
// `network` and `samples` until `done`; everything else is read and written
// under the mutex.
struct TrainingAhead::Job {
  Job(int32_t g, int32_t first, const RandomSource& from)
      : group(g), planFirst(first), planStart(from) {}

  const int32_t group;
  const int32_t planFirst;        // the plan's first group
  const RandomSource planStart;   // the state the plan's first group draws from
  std::atomic<bool> stop{false};  // the plan was replaced, or the object stops

  bool started = false;  // `start` is known
  bool done = false;
  // The memory ran out before the job could start: the group is trained on
  // the thread that finishes it instead.
  bool couldNotStart = false;
  GroupFileRead read;  // what the group's read of the file saw
  RandomSource start;  // where this group's weights are drawn from
  RandomSource end;    // after them
  std::vector<std::string> lines;
  size_t linesHanded = 0;  // to the finishing thread, the notice included
  Network network;
};

TrainingAhead::TrainingAhead(std::string path, int32_t workers, TrainingObserver observer,
                             const RandomSource& random, int32_t firstGroup,
                             TrainingMachine machine, ReadDigest digest,
                             std::optional<FileVersion> first)
    : path_(std::move(path)),
      observer_(std::move(observer)),
      digest_(digest),
      first_(std::move(first)),
      workersWanted_(std::max(1, std::min(workers, GROUP_COUNT - firstGroup))),
      budget_(machine.memoryBudget),
      startThread_(std::move(machine.startThread)) {
  std::lock_guard<std::mutex> lock(mutex_);
  plan(firstGroup, random);
  // The first read tells how many more the memory allows.
  startWorkers(1, workersWanted_);
  if (workersWanted_ == 1) workersChosen_ = true;
}

void TrainingAhead::startWorkers(int32_t count, int32_t planned) {
  const int32_t had = static_cast<int32_t>(threads_.size());
  while (!startFailed_ && static_cast<int32_t>(threads_.size()) < count) {
    std::string why;
    try {
      threads_.push_back(startThread_([this] { work(); }));
    } catch (const std::system_error& failure) {
      why = failure.what();
    } catch (const std::bad_alloc&) {
      why = OUT_OF_MEMORY;
    }
    if (!why.empty()) {
      startFailed_ = true;
      const int32_t have = static_cast<int32_t>(threads_.size());
      const std::string text = workerNotStartedText(have, planned, why);
      // With none, the asking thread trains: its caller hears it there.
      if (have == 0)
        tellNotice(observer_, text);
      else
        std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
    }
  }
  if (static_cast<int32_t>(threads_.size()) > had) workAvailable_.notify_all();
}

TrainingAhead::~TrainingAhead() {
  stop();
}

void TrainingAhead::plan(int32_t firstGroup, const RandomSource& random) {
  for (int32_t g = firstGroup; g < GROUP_COUNT; ++g) {
    std::shared_ptr<Job>& job = jobs_[static_cast<size_t>(g)];
    if (job) job->stop = true;
    job = std::make_shared<Job>(g, firstGroup, random);
  }
  nextToClaim_ = firstGroup;
  workAvailable_.notify_all();
}

void TrainingAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock, [this] { return stopping_ || nextToClaim_ < GROUP_COUNT; });
    if (stopping_) return;
    const std::shared_ptr<Job> job = jobs_[static_cast<size_t>(nextToClaim_++)];
    lock.unlock();
    bool ranOut = false;
    try {
      runJob(*job);
    } catch (const std::bad_alloc&) {
      ranOut = true;  // the group's own work ran out inside trainGroup, not here
    }
    lock.lock();
    if (ranOut) {
      if (!job->started) {
        job->couldNotStart = true;
      } else if (!job->done) {
        // Past its start: ends as a group the memory could not hold.
        job->network = Network{};
        job->read.memoryShort = GroupFileRead::MemoryShort::training;
        job->end = job->start;
        job->done = true;
      }
      jobChanged_.notify_all();
    }
  }
}

void TrainingAhead::runJob(Job& job) {
  GroupTrainingRun run;
  run.memoryBudget = budget_;
  run.digest = digest_;
  run.first = first_;
  run.stop = &job.stop;
  const uint64_t most = samplesWithin(budget_);
  {
    // Once the records are counted, a group known to be too big holds none
    // while its read counts them again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (workersChosen_ && counts_[static_cast<size_t>(job.group)] > most) run.maxSamples = 0;
  }
  RandomSource random;
  run.drawFrom = [&](const GroupFileRead& read) -> RandomSource* {
    if (read.ok) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!workersChosen_ && !stopping_) {
        workersChosen_ = true;
        counts_ = read.counts;
        const int32_t count = workersWithinMemory(workersWanted_, read.counts, budget_);
        startWorkers(count, count);
      }
    }
    if (job.stop) return nullptr;
    // The groups of the plan before this one draw their weights first, each
    // one that has records (and fits in memory) as many numbers as this one
    // would.
    random = job.planStart;
    for (int32_t g = job.planFirst; g < job.group; ++g) {
      const uint32_t records = read.counts[static_cast<size_t>(g)];
      if (records > 0 && records <= most) random.skip(groupLayerDraws());
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.start = random;
      job.started = true;
      job.read = read;
    }
    jobChanged_.notify_all();
    return &random;
  };
  // The lines (a notice first) wait in the job until the group is finished;
  // the steps are told as they happen.
  TrainingObserver collecting;
  collecting.progressLine = [&](const char* line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.lines.emplace_back(line);
    }
    jobChanged_.notify_all();
  };
  collecting.notice = collecting.progressLine;
  collecting.stepDone = observer_.stepDone;
  const GroupFileRead read = trainGroup(job.network, job.group, path_, collecting, run);
  if (job.stop) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.read.memoryShort = read.memoryShort;  // the training's own, after the read
    job.end = random;
    job.done = true;
  }
  jobChanged_.notify_all();
}

bool TrainingAhead::finishGroup(int32_t group, Network& network, RandomSource& random,
                                GroupFileRead* seen) {
  return finish(group, network, random, seen, true) == Finish::trained;
}

TrainingAhead::Finish TrainingAhead::tryFinishGroup(int32_t group, Network& network,
                                                    RandomSource& random, GroupFileRead* seen) {
  return finish(group, network, random, seen, false);
}

TrainingAhead::Finish TrainingAhead::finish(int32_t group, Network& network, RandomSource& random,
                                            GroupFileRead* seen, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Job> job;
  for (;;) {
    job = jobs_[static_cast<size_t>(group)];
    if ((threads_.empty() || job->couldNotStart) && !job->started) {
      // No worker could be started, or could start the job: the group
      // trains here.
      lock.unlock();
      runJob(*job);
      lock.lock();
      if (!job->started) return Finish::readFailed;  // stopped
    }
    if (!job->started) {
      if (!wait) return Finish::pending;
      jobChanged_.wait(lock, [&] { return job->started || job->couldNotStart; });
      if (!job->started) continue;
    }
    if (job->start == random) break;
    plan(group, random);
  }

  // A group over the memory budget has its notice as its first line.
  if (job->read.overLimit && job->linesHanded == 0) {
    const std::string text = job->lines.front();
    job->linesHanded = 1;
    lock.unlock();
    tellNotice(observer_, text);
    lock.lock();
  }
  std::vector<std::string> lines;
  for (;;) {
    if (wait)
      jobChanged_.wait(lock, [&] { return job->done || job->lines.size() > job->linesHanded; });
    lines.assign(job->lines.begin() + static_cast<std::ptrdiff_t>(job->linesHanded),
                 job->lines.end());
    job->linesHanded = job->lines.size();
    const bool done = job->done;
    lock.unlock();
    if (observer_.progressLine)
      for (const std::string& line : lines) observer_.progressLine(line.c_str());
    lock.lock();
    if (done && job->linesHanded == job->lines.size()) break;
    if (!wait && !job->done) return Finish::pending;
  }
  if (wait && job->read.memoryShort == GroupFileRead::MemoryShort::reading) {
    // The memory ran out while its worker read the group beside the others'
    // samples: a caller that waits has it trained again here, from the same
    // state, where the memory the workers hold may since have gone.
    jobs_[static_cast<size_t>(group)].reset();
    lock.unlock();
    return trainHere(group, network, random, seen);
  }
  network = std::move(job->network);
  random = job->end;
  const bool readOk = job->read.ok;
  if (seen != nullptr) *seen = job->read;
  jobs_[static_cast<size_t>(group)].reset();
  return readOk ? Finish::trained : Finish::readFailed;
}

TrainingAhead::Finish TrainingAhead::trainHere(int32_t group, Network& network,
                                               RandomSource& random, GroupFileRead* seen) {
  GroupTrainingRun run;
  run.memoryBudget = budget_;
  run.digest = digest_;
  run.first = first_;
  RandomSource drawn = random;
  run.drawFrom = [&drawn](const GroupFileRead&) { return &drawn; };
  const GroupFileRead read = trainGroup(network, group, path_, observer_, run);
  random = drawn;
  if (seen != nullptr) *seen = read;
  return read.ok ? Finish::trained : Finish::readFailed;
}

void TrainingAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const std::shared_ptr<Job>& job : jobs_)
      if (job) job->stop = true;
  }
  workAvailable_.notify_all();
  jobChanged_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  releaseFreeMemory();  // and the workers' own memory
}

int32_t TrainingAhead::workers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(threads_.size());
}
