/*
 * Shows a transfer's state as one line on standard error. start() sets the byte and time baseline
 * and draws at once, progress() redraws against that baseline, and wipe() or the destructor clears
 * the line. The length last drawn is kept between calls and handed to the next redraw or wipe.
 */
#include "tools/transfer_bar.h"

#include <cstdio>

#include "tools/options.h"
#include "tools/progress_bar.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

// A total that is negative or below `have` counts as unknown: the bar stays empty and no time left
// is worked out.
std::string transferBarLine(uint64_t have, int64_t total, uint64_t transferred, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(transferred) / seconds : 0.0;
  const bool known = total >= 0 && have <= static_cast<uint64_t>(total);
  const double left = known && rate > 0 ? static_cast<double>(total - have) / rate : -1.0;
  const int width = 24;
  // Rounded down: 50 of 200 bytes fill 24 * 50 / 200 = 6 marks. A total of 0 must not reach the
  // division.
  const int filled =
      known && total > 0 ? static_cast<int>(width * static_cast<double>(have) / total) : 0;
  std::string bar(static_cast<size_t>(width), '.');
  for (int i = 0; i < filled && i < width; ++i) bar[static_cast<size_t>(i)] = '#';
  const std::string amount =
      known ? megabytes(have) + "/" + megabytes(static_cast<uint64_t>(total)) : megabytes(have);
  char line[200];
  std::snprintf(line, sizeof line, "%s: [%s] %s MB  %.1f MB/s  %s left", toolName().c_str(),
                bar.c_str(), amount.c_str(), rate / 1e6, barDuration(left).c_str());
  return line;
}

TransferBar::TransferBar(bool enabled) : enabled_(enabled) {
  if (enabled_) escapes_ = barTakesEscapes();
}

TransferBar::~TransferBar() {
  wipe();
}

void TransferBar::start(uint64_t have, int64_t total) {
  startHave_ = have;
  total_ = total;
  start_ = Clock::now();
  draw(have);
}

void TransferBar::progress(uint64_t have) {
  if (!enabled_ || Clock::now() - lastDrawn_ < std::chrono::milliseconds(250)) return;
  draw(have);
}

void TransferBar::draw(uint64_t have) {
  if (!enabled_) return;
  lastDrawn_ = Clock::now();
  const double seconds = std::chrono::duration<double>(lastDrawn_ - start_).count();
  // Bytes present at the start are left out, so a resumed transfer does not inflate the rate; a
  // smaller count gives 0 instead of wrapping around.
  const std::string line =
      transferBarLine(have, total_, have >= startHave_ ? have - startHave_ : 0, seconds);
  std::fputs(barRedraw(line, drawnLength_, escapes_).c_str(), stderr);
  std::fflush(stderr);
  drawnLength_ = line.size();
}

void TransferBar::wipe() {
  // Length 0 means no line is showing, so a repeated wipe prints nothing.
  if (!enabled_ || drawnLength_ == 0) return;
  std::fputs(barWipe(drawnLength_, escapes_).c_str(), stderr);
  std::fflush(stderr);
  drawnLength_ = 0;
}
