// The hooks that only tests call: they steer the shim's state and read it,
// and nothing else in the shim calls them.
#include <winshim/test_hooks.h>

#include "shim_state.h"
#include "x11_display.h"

void winshimUseHeadless() {
  shim().mode = ShimMode::HEADLESS;
}

void winshimReset() {
  resetState();
}

void winshimRecordCalls(bool on) {
  shim().recording = on;
}

const std::vector<ShimCall>& winshimRecordedCalls() {
  return shim().calls;
}

void winshimClearRecordedCalls() {
  shim().calls.clear();
}

void winshimFailNextCall(const std::string& function) {
  shim().failNext = function;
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
  DisplayTraffic traffic = displayTraffic();
  return WinshimDisplayTraffic{traffic.images, traffic.pixels, traffic.sharedImages};
}

unsigned long winshimXWindow(HWND window) {
  ShimWindow* w = findWindow(window);
  return w ? w->xWindow : 0;
}

void winshimSyncDisplay() {
  syncDisplay();
}
