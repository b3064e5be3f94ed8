/*
 * Keeps one status line on a terminal's standard error while other code works and prints. Progress
 * is counted in atomics; a thread in run redraws from them every 250 ms, and groupDone and
 * printAround redraw from their caller's thread. mutex_ covers these drawings and drawnLength_,
 * which says how many characters the next redraw or wipe has to cover. The terminal checks and the
 * building of the text are free functions that keep no state.
 */
#include "tools/progress_bar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/options.h"

namespace {

#ifdef _WIN32
// The console's own handle behind a C stream, or null when it is no console.
HANDLE consoleOf(std::FILE* file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}
#endif

}  // namespace

bool isTerminal(std::FILE* file) {
#ifdef _WIN32
  return consoleOf(file) != nullptr;
#else
  return isatty(fileno(file)) != 0;
#endif
}

bool standardErrorIsTerminal() {
  return isTerminal(stderr);
}

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string barDuration(double seconds) {
  if (seconds < 0 || seconds > 1e7) return "--";
  // Rounded before the unit is picked, so 3599.6 becomes 3600 and shows as "1h00m", not as
  // "60m00s".
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  return text;
}

bool terminalTakesEscapes(const char* term) {
#ifdef _WIN32
  // A console may take the escape-code mode and still print the codes as
  // they are (Wine's does), and nothing tells the two apart; a carriage
  // return and spaces look the same on every console. TERM says nothing
  // here: Wine hands down the Linux one.
  (void)term;
  return false;
#else
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
#endif
}

bool barTakesEscapes() {
  return terminalTakesEscapes(std::getenv("TERM"));
}

std::string barRedraw(const std::string& line, size_t previousLength, bool escapes) {
  if (escapes) return "\r" + line + "\033[K";
  std::string text = "\r" + line;
  if (previousLength > line.size()) text.append(previousLength - line.size(), ' ');
  return text;
}

std::string barWipe(size_t previousLength, bool escapes) {
  if (escapes) return "\r\033[K";
  // Spaces between two carriage returns: a length of 3 gives a return, three spaces and a return,
  // which leaves the cursor at the line's start.
  std::string text(previousLength + 2, ' ');
  text.front() = text.back() = '\r';
  return text;
}

ProgressBar::ProgressBar(int64_t totalSteps, int32_t totalGroups, bool enabled)
    : totalSteps_(totalSteps), totalGroups_(totalGroups), enabled_(enabled), start_(Clock::now()) {
  if (!enabled_) return;
  escapes_ = barTakesEscapes();
  // Started last, once escapes_ is set, because run draws with it.
  thread_ = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar() {
  if (!enabled_) return;
  {
    // Set under the lock, so that run cannot test the flag, miss the notification and sleep on.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // No lock is needed here: after the join no other thread draws.
  std::fputs(barWipe(drawnLength_, escapes_).c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBar::groupDone() {
  ++groupsDone;
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  draw();
}

void ProgressBar::printAround(const std::function<void()>& write) {
  if (!enabled_) {
    write();
    return;
  }
  // `write` runs with mutex_ held, so it must not call groupDone or printAround, which would lock
  // it again.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(barWipe(drawnLength_, escapes_).c_str(), stderr);
  std::fflush(stderr);
  drawnLength_ = 0;
  write();
  draw();
}

void ProgressBar::draw() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const int64_t steps = stepsDone.load(std::memory_order_relaxed);
  const double rate = elapsed > 0 ? steps / elapsed : 0.0;
  // Without a rate yet the time is negative, which barDuration shows as "--".
  const double left = rate > 0 ? (totalSteps_ - steps) / rate : -1.0;
  const int width = 24;
  const int filled =
      totalSteps_ > 0 ? static_cast<int>(width * static_cast<double>(steps) / totalSteps_) : 0;
  std::string bar(static_cast<size_t>(width), '.');
  for (int i = 0; i < filled && i < width; ++i) bar[static_cast<size_t>(i)] = '#';
  char line[200];
  // With the tool's name first, as every line on standard error.
  std::snprintf(line, sizeof line, "%s: [%s] groups %d/%d  %.0f steps/s  %s left",
                toolName().c_str(), bar.c_str(), groupsDone.load(), totalGroups_, rate,
                barDuration(left).c_str());
  std::fputs(barRedraw(line, drawnLength_, escapes_).c_str(), stderr);
  std::fflush(stderr);
  // snprintf cuts the text to 199 characters, so the length is that of what was really drawn.
  drawnLength_ = std::strlen(line);
}

void ProgressBar::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait gives up mutex_ while it sleeps and holds it again for draw.
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; }))
    draw();
}
