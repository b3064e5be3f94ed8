#include "recognizer/group_run.h"

#include <new>

#include "recognizer/group_network.h"

GroupRun::GroupRun(int32_t group, const GroupTraining& training, const TrainingObserver& observer,
                   const std::atomic<bool>* stop, std::optional<uint64_t> maxSamples)
    : training_(training), observer_(observer), stop_(stop) {
  const uint64_t budget = training.machine.memoryBudget;
  {
    // Everything the read makes is in the run's heap, its reason too: what
    // it saw is copied out before the heap goes, as the caller keeps it.
    GroupFileRead inHeap;
    samples_ = heap_.allocateIn([&] {
      return loadGroupSamples(group, training.path, inHeap, stop,
                              maxSamples.value_or(samplesWithin(budget)), training.digest,
                              training.first ? &*training.first : nullptr);
    });
    read_ = GroupFileRead(inHeap);
  }
  if (read_.overLimit)
    tellNotice(observer, groupTooBigText(group, read_.counts[static_cast<size_t>(group)], budget));
}

GroupRun::~GroupRun() {
  SampleSet().swap(samples_);
  releaseFreeMemory();
}

void GroupRun::build(RandomSource& random) {
  try {
    buildGroupNetwork(network_, samples_, random);
  } catch (const std::bad_alloc&) {
    ranOutOfMemory();
  }
}

void GroupRun::ranOutOfMemory() {
  // A network half built or half trained answers nothing worth having.
  network_ = Network{};
  read_.memoryShort = GroupFileRead::MemoryShort::training;
}

bool GroupRun::steps(const std::function<bool()>& pause) {
  if (read_.memoryShort == GroupFileRead::MemoryShort::training) return true;
  const auto paused = [&] {
    return (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) || (pause && pause());
  };
  try {
    return trainSomeSteps(network_, samples_, progress_, observer_, training_.step, paused);
  } catch (const std::bad_alloc&) {
    ranOutOfMemory();
    return true;
  }
}

GroupFileRead GroupRun::finish(Network& network) {
  network = std::move(network_);
  network_ = Network{};
  return read_;
}
