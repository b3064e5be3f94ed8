// A one-line progress display on standard error, redrawn a few times a second
// by a thread of its own: groups done, training steps a second and time left.
// It draws only when standard error is a terminal, so logs and pipes see none of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

bool standardErrorIsTerminal();

class ProgressBar {
 public:
  // `enabled` false makes every call a no-op.
  ProgressBar(int64_t totalSteps, int32_t totalGroups, bool enabled);
  ~ProgressBar();  // stops and wipes the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  std::atomic<int64_t> stepsDone{0};
  std::atomic<int32_t> groupsDone{0};

 private:
  void run();
  const int64_t totalSteps_;
  const int32_t totalGroups_;
  const bool enabled_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
