#include "tools/progress_bar.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/options.h"

bool isTerminal(std::FILE* file) {
#ifdef _WIN32
  return _isatty(_fileno(file)) != 0;
#else
  return isatty(fileno(file)) != 0;
#endif
}

bool standardErrorIsTerminal() {
  return isTerminal(stderr);
}

namespace {

using Clock = std::chrono::steady_clock;

std::string formatDuration(double seconds) {
  if (seconds < 0 || seconds > 1e7) return "--";
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
  else
    std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(int64_t totalSteps, int32_t totalGroups, bool enabled)
    : totalSteps_(totalSteps), totalGroups_(totalGroups), enabled_(enabled), start_(Clock::now()) {
  if (enabled_) thread_ = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar() {
  if (!enabled_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::fputs("\r\033[K", stderr);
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
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  write();
  draw();
}

void ProgressBar::draw() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const int64_t steps = stepsDone.load(std::memory_order_relaxed);
  const double rate = elapsed > 0 ? steps / elapsed : 0.0;
  const double left = rate > 0 ? (totalSteps_ - steps) / rate : -1.0;
  const int width = 24;
  const int filled =
      totalSteps_ > 0 ? static_cast<int>(width * static_cast<double>(steps) / totalSteps_) : 0;
  std::string bar(static_cast<size_t>(width), '.');
  for (int i = 0; i < filled && i < width; ++i) bar[static_cast<size_t>(i)] = '#';
  // With the tool's name first, as every line on standard error.
  std::fprintf(stderr, "\r%s: [%s] groups %d/%d  %.0f steps/s  %s left\033[K", toolName().c_str(),
               bar.c_str(), groupsDone.load(), totalGroups_, rate, formatDuration(left).c_str());
  std::fflush(stderr);
}

void ProgressBar::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; }))
    draw();
}
