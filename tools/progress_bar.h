// A one-line progress display on standard error, redrawn a few times a second
// by a thread of its own: groups done, training steps a second and time left.
// It draws only when standard error is a terminal, so logs and pipes see none of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

bool standardErrorIsTerminal();
bool isTerminal(std::FILE* file);

class ProgressBar {
 public:
  // `enabled` false makes every call a no-op but for the writes of
  // printAround. `totalGroups` is the number of groups that have records.
  ProgressBar(int64_t totalSteps, int32_t totalGroups, bool enabled);
  ~ProgressBar();  // stops and wipes the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Counts a group with records as done and draws the bar at once.
  void groupDone();

  // Runs `write`, which prints whole lines on the bar's terminal (its
  // messages on standard error, or progress lines on standard output when
  // that is the same terminal), with the bar wiped before and drawn again
  // after, so that the terminal shows the lines whole and the bar below them.
  void printAround(const std::function<void()>& write);

  std::atomic<int64_t> stepsDone{0};
  std::atomic<int32_t> groupsDone{0};

 private:
  void run();
  void draw();  // with mutex_ held
  const int64_t totalSteps_;
  const int32_t totalGroups_;
  const bool enabled_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
