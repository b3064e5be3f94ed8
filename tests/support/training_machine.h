// Machines for the training that tests choose: a memory budget of their own,
// thread starts that the system refuses after the first few, or threads
// counted while they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "recognizer/training_threads.h"

// `budget` bytes (0: the machine's), and the first `starts` thread starts
// succeed while every later one throws std::system_error (-1: all succeed).
inline TrainingMachine testTrainingMachine(uint64_t budget, int32_t starts = -1) {
  TrainingMachine machine;
  if (budget != 0) machine.memoryBudget = budget;
  if (starts >= 0) {
    auto left = std::make_shared<std::atomic<int32_t>>(starts);
    machine.startThread = [left](std::function<void()> work) {
      if (left->fetch_sub(1) <= 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread start refused");
      return startThread(std::move(work));
    };
  }
  return machine;
}

// The machine's own, with `running` counting the training threads that have
// started and not yet finished their work.
inline TrainingMachine countingTrainingMachine(std::shared_ptr<std::atomic<int32_t>> running) {
  TrainingMachine machine;
  machine.startThread = [running](std::function<void()> work) {
    ++*running;
    return startThread([running, work = std::move(work)] {
      work();
      --*running;
    });
  };
  return machine;
}
