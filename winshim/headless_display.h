// A display in memory, for tests that run without one: its windows are
// numbers, what they are given to show goes nowhere, text has the "fixed"
// font's cell (6 by 13 pixels) and draws nothing, no event ever comes, and
// the clipboard holds what the test put there. For tests only (the hooks
// library).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display.h"

class HeadlessDisplay final : public ShimDisplay {
 public:
  bool open() override { return true; }
  bool refused() const override { return false; }
  unsigned long createWindow(int x, int y, int width, int height, const std::string& title,
                             const std::string& className) override;
  void show(unsigned long) override {}
  void moveResize(unsigned long, int, int, int, int) override {}
  void destroy(unsigned long) override {}
  void present(unsigned long, const uint32_t*, int, int, RECT) override {}
  const TextPixels& textPixels(const std::string& text) override;
  int textWidth(const std::string& text) override;
  // Waits the time given, as a display with nothing to report does; for
  // ever (-1) would never end, so it stops the process instead.
  std::vector<DisplayEvent> pump(int timeoutMs) override;
  DisplayTraffic traffic() const override { return {}; }
  void acceptDrops(unsigned long, bool) override {}
  std::vector<std::string> clipboardTargets() override;
  bool readClipboard(const std::string& target, std::vector<uint8_t>& bytes) override;
  void sync() override {}

  // What the clipboard offers: each target (such as "image/png") with its bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> clipboard;

 private:
  unsigned long lastWindow_ = 0;
};

HeadlessDisplay& headlessDisplay();
