// The hooks that only tests call: they steer the shim's state and read it,
// and nothing else in the shim calls them. They are a library of their own
// (winshim_test_hooks), with the record of calls (call_record.cpp) and the
// display in memory (headless_display.cpp), so the program holds none of
// them.
#include <winshim/test_hooks.h>

#include "call_record.h"
#include "headless_display.h"
#include "shim_state.h"

void winshimUseHeadless() {
  shim().display = &headlessDisplay();
  shim().displayOpen = true;
}

void winshimReset() {
  resetState();
  callRecord().calls.clear();
  callRecord().failNext.clear();
  headlessDisplay().clipboard.clear();
}

void winshimRecordCalls(bool on) {
  callRecord().recording = on;
}

const std::vector<ShimCall>& winshimRecordedCalls() {
  return callRecord().calls;
}

void winshimClearRecordedCalls() {
  callRecord().calls.clear();
}

void winshimFailNextCall(const std::string& function) {
  callRecord().failNext = function;
}

void winshimPostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  postMessage(window, message, wParam, lParam);
}

void winshimRequestClose(HWND window) {
  sendMessage(window, WM_CLOSE, 0, 0);
}

void winshimResizeClient(HWND window, int width, int height) {
  resizeClient(window, width, height);
}

void winshimExpireTimers() {
  auto past = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  for (ShimTimer& timer : shim().timers) timer.due = past;
}

std::vector<uint32_t> winshimClientPixels(HWND window, int* width, int* height) {
  ShimWindow* w = findWindow(window);
  if (!w) return {};
  *width = w->clientWidth;
  *height = w->clientHeight;
  return w->surface;
}

bool winshimWindowExists(HWND window) {
  return findWindow(window) != nullptr;
}

HWND winshimNewestWindow() {
  return shim().newestWindow;
}

WinshimDisplayTraffic winshimDisplayTraffic() {
  DisplayTraffic traffic = shim().display->traffic();
  return WinshimDisplayTraffic{traffic.images, traffic.pixels, traffic.sharedImages};
}

unsigned long winshimXWindow(HWND window) {
  ShimWindow* w = findWindow(window);
  return w && shim().display != &headlessDisplay() ? w->displayWindow : 0;
}

void winshimSyncDisplay() {
  shim().display->sync();
}

void winshimDropFiles(HWND window, const std::vector<std::string>& paths) {
  deliverDrop(window, paths);
}

void winshimSetClipboard(std::vector<std::pair<std::string, std::vector<uint8_t>>> contents) {
  headlessDisplay().clipboard = std::move(contents);
}
