/*
 * Answers the display's calls from memory, so that window, text and clipboard code can run without
 * a desktop; headlessDisplay gives every caller the same instance, so window numbers and clipboard
 * contents carry over from one use to the next.
 */
#include "headless_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

HeadlessDisplay& headlessDisplay() {
  static HeadlessDisplay* display = new HeadlessDisplay;
  return *display;
}

unsigned long HeadlessDisplay::createWindow(int, int, int, int, const std::string&,
                                            const std::string&) {
  // Counts before returning, so the first window is 1: 0 would mean a refusal.
  return ++lastWindow_;
}

const TextPixels& HeadlessDisplay::textPixels(const std::string&) {
  // No width means no pixels to copy, while the height of 13 still moves DrawTextA down a line.
  static const TextPixels cell{0, 13, {}};
  return cell;
}

int HeadlessDisplay::textWidth(const std::string& text) {
  return 6 * static_cast<int>(text.size());
}

std::vector<DisplayEvent> HeadlessDisplay::pump(int timeoutMs) {
  if (timeoutMs < 0) {
    std::fprintf(stderr, "winshim: GetMessageA would wait for ever: no display, no timer\n");
    std::abort();
  }
  if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return {};
}

std::vector<std::string> HeadlessDisplay::clipboardTargets() {
  std::vector<std::string> targets;
  for (const auto& [target, bytes] : clipboard) targets.push_back(target);
  return targets;
}

bool HeadlessDisplay::readClipboard(const std::string& target, std::vector<uint8_t>& bytes) {
  for (const auto& [offered, contents] : clipboard) {
    if (offered == target) {
      bytes = contents;
      return true;
    }
  }
  return false;
}
