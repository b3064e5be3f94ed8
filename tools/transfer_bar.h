// A one-line progress display of a download on standard error, as the
// training's bar draws it (tools/progress_bar.h): bytes so far of the whole,
// the rate and the time left. Only on a terminal; redrawn as bytes come, at
// most four times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The bar's line: `have` bytes of `total` (-1 when unknown), of which
// `transferred` came in the last `seconds`.
std::string transferBarLine(uint64_t have, int64_t total, uint64_t transferred, double seconds);

class TransferBar {
 public:
  explicit TransferBar(bool enabled);
  ~TransferBar();  // wipes the line
  TransferBar(const TransferBar&) = delete;
  TransferBar& operator=(const TransferBar&) = delete;

  // The transfer (re)starts with `have` bytes already there, of `total`.
  void start(uint64_t have, int64_t total);
  void progress(uint64_t have);
  // Wipes the line, so that a message can take its place.
  void wipe();

 private:
  void draw(uint64_t have);
  const bool enabled_;
  bool escapes_ = false;
  size_t drawnLength_ = 0;
  uint64_t startHave_ = 0;
  int64_t total_ = -1;
  std::chrono::steady_clock::time_point start_, lastDrawn_;
};
