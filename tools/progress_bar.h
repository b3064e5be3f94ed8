// A one-line progress display on standard error, redrawn a few times a second
// by a thread of its own: groups done, training steps a second and time left.
// It draws only when standard error is a terminal, so logs and pipes see none of it.
// A terminal known to take escape codes has the line wiped with one; any
// other (every Windows console) has it redrawn with a carriage return alone,
// the old line covered with spaces.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

bool standardErrorIsTerminal();
// Whether the file is a terminal (on Windows a console: the NUL device is
// not one, although the C runtime counts it as a character device).
bool isTerminal(std::FILE* file);

// What the bar writes to draw `line` over a line of `previousLength`
// characters, and to wipe that line: with escape codes or with spaces.
std::string barRedraw(const std::string& line, size_t previousLength, bool escapes);
std::string barWipe(size_t previousLength, bool escapes);
// "1m05s", "2h03m", or "--" for a time that cannot be told.
std::string barDuration(double seconds);
// Whether a terminal of type `term` (TERM, or null) is known to take the
// escape code that wipes the rest of a line: on Windows never, as a console
// may take the escape-code mode and still print the codes; elsewhere any
// TERM but an empty one and "dumb". barTakesEscapes asks it of TERM.
bool terminalTakesEscapes(const char* term);
bool barTakesEscapes();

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
  bool escapes_ = false;    // whether the terminal takes escape codes
  size_t drawnLength_ = 0;  // the length of the line on the terminal now
  bool stopping_ = false;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};
