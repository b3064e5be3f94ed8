#include "recognizer/training_ahead.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "recognizer/group_network.h"
#include "dataset/training_file.h"
#include "engine/constants.h"
#include "platform/memory_release.h"
#include "platform/process.h"
#include "recognizer/messages.h"
#include "recognizer/training_threads.h"

// One group's training under one plan. The worker that claims it owns
// `network` until `done`; everything else is read and written under the
// mutex.
struct GroupsOnWorkers::Job {
  Job(int32_t g, int32_t first, const RandomSource& from)
      : group(g), planFirst(first), planStart(from) {}

  const int32_t group;
  const int32_t planFirst;        // the plan's first group
  const RandomSource planStart;   // the state the plan's first group draws from
  std::atomic<bool> stop{false};  // the plan was replaced, or the object stops

  bool started = false;  // `start` is known
  bool done = false;
  // The memory ran out before the job could start: the group is trained on
  // the asking thread instead.
  bool couldNotStart = false;
  GroupFileRead read;  // what the group's read of the file saw
  RandomSource start;  // where this group's weights are drawn from
  RandomSource end;    // after them
  std::vector<std::string> lines;
  size_t linesHanded = 0;  // to the asking thread, the notice included
  GroupNetwork network;
};

GroupsOnWorkers::GroupsOnWorkers(GroupTraining training, int32_t workers, int32_t firstGroup)
    : training_(std::move(training)),
      slices_(training_, std::chrono::milliseconds(10), untrained_),
      workersWanted_(std::max(1, std::min(workers, GROUP_COUNT - firstGroup))) {
  if (!untrained_->counts) untrained_->counts = training_.counts;
  std::lock_guard<std::mutex> lock(mutex_);
  plan(firstGroup, sharedRandomSource());
  // The first read tells how many more the memory allows.
  startWorkers(1, workersWanted_);
  if (workersWanted_ == 1) workersChosen_ = true;
  // No worker could start (it has been said): the groups train in slices.
  if (threads_.empty()) ahead_ = false;
}

void GroupsOnWorkers::startWorkers(int32_t count, int32_t planned) {
  const int32_t had = static_cast<int32_t>(threads_.size());
  while (!startFailed_ && static_cast<int32_t>(threads_.size()) < count) {
    std::string why;
    try {
      threads_.push_back(training_.machine.startThread([this] { work(); }));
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
        tellNotice(training_.observer, text);
      else
        std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text.c_str());
    }
  }
  if (static_cast<int32_t>(threads_.size()) > had) workAvailable_.notify_all();
}

GroupsOnWorkers::~GroupsOnWorkers() {
  stop();
}

void GroupsOnWorkers::plan(int32_t firstGroup, const RandomSource& random) {
  for (int32_t g = firstGroup; g < GROUP_COUNT; ++g) {
    std::shared_ptr<Job>& job = jobs_[static_cast<size_t>(g)];
    if (job) job->stop = true;
    job = std::make_shared<Job>(g, firstGroup, random);
  }
  nextToClaim_ = firstGroup;
  workAvailable_.notify_all();
}

void GroupsOnWorkers::work() {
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
      ranOut = true;  // the group's own work ran out inside its run, not here
    }
    lock.lock();
    if (ranOut) {
      if (!job->started) {
        job->couldNotStart = true;
      } else if (!job->done) {
        // Past its start: ends as a group the memory could not hold.
        job->network = GroupNetwork{};
        job->read.memoryShort = GroupFileRead::MemoryShort::training;
        job->end = job->start;
        job->done = true;
      }
      jobChanged_.notify_all();
    }
  }
}

void GroupsOnWorkers::runJob(Job& job) {
  const uint64_t budget = training_.machine.memoryBudget;
  const uint64_t most = samplesWithin(budget);
  std::optional<uint64_t> maxSamples;
  {
    // Once the records are counted, a group known to be too big holds none
    // while its read counts them again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (workersChosen_ && counts_[static_cast<size_t>(job.group)] > most) maxSamples = 0;
  }
  // The lines (a notice first) wait in the job until the group is given;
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
  collecting.stepDone = training_.observer.stepDone;
  RandomSource random;
  GroupFileRead trained;
  {
    GroupRun run(job.group, training_, collecting, &job.stop, maxSamples);
    const GroupFileRead& read = run.read();
    if (read.ok) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!workersChosen_ && !stopping_) {
        workersChosen_ = true;
        counts_ = read.counts;
        const int32_t count = workersWithinMemory(workersWanted_, read.counts, budget);
        startWorkers(count, count);
      }
    }
    if (job.stop) return;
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
    run.build(random);
    run.steps();
    if (job.stop) return;
    trained = run.finish(job.network);
  }  // the samples go, with their memory
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.read.memoryShort = trained.memoryShort;  // the training's own, after the read
    job.end = random;
    job.done = true;
  }
  jobChanged_.notify_all();
}

void GroupsOnWorkers::giveGroup(int32_t group, GroupNetwork& network) {
  if (!ahead_) return slices_.giveGroup(group, network);
  GroupFileRead read;
  finish(group, network, read, true);
  untrained_->note(group, read);
}

bool GroupsOnWorkers::tryGiveGroup(int32_t group, GroupNetwork& network) {
  if (!ahead_) return slices_.tryGiveGroup(group, network);
  GroupFileRead read;
  if (!finish(group, network, read, false)) return false;
  untrained_->note(group, read);
  return true;
}

bool GroupsOnWorkers::finish(int32_t group, GroupNetwork& network, GroupFileRead& seen, bool wait) {
  RandomSource& random = sharedRandomSource();
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Job> job;
  for (;;) {
    job = jobs_[static_cast<size_t>(group)];
    if (job->couldNotStart && !job->started) {
      // No worker could start the job: the group trains here.
      lock.unlock();
      runJob(*job);
      lock.lock();
      if (!job->started) return true;  // stopped
    }
    if (!job->started) {
      if (!wait) return false;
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
    tellNotice(training_.observer, text);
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
    if (training_.observer.progressLine)
      for (const std::string& line : lines) training_.observer.progressLine(line.c_str());
    lock.lock();
    if (done && job->linesHanded == job->lines.size()) break;
    if (!wait && !job->done) return false;
  }
  if (wait && job->read.memoryShort == GroupFileRead::MemoryShort::reading) {
    // The memory ran out while its worker read the group beside the others'
    // samples: a caller that waits has it trained again here, from the same
    // state, where the memory the workers hold may since have gone.
    jobs_[static_cast<size_t>(group)].reset();
    lock.unlock();
    seen = trainHere(group, network);
    return true;
  }
  network = std::move(job->network);
  random = job->end;
  seen = job->read;
  jobs_[static_cast<size_t>(group)].reset();
  return true;
}

GroupFileRead GroupsOnWorkers::trainHere(int32_t group, GroupNetwork& network) {
  GroupRun run(group, training_, training_.observer);
  run.build(sharedRandomSource());
  run.steps();
  return run.finish(network);
}

void GroupsOnWorkers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    ahead_ = false;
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

int32_t GroupsOnWorkers::workers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(threads_.size());
}
