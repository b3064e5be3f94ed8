// The shim's records behind the handles, shared by its source files.
#pragma once

#include <windows.h>
#include <winshim/test_hooks.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct ShimGdiObject {
  enum class Kind { BITMAP, BRUSH };
  Kind kind = Kind::BITMAP;
  bool stock = false;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // bitmaps: raw 32-bit pixels, rows top first
  uint32_t colour = 0;           // brushes: 0x00RRGGBB
  ShimDeviceContext* selectedInto = nullptr;
};

struct ShimDeviceContext {
  ShimWindow* window = nullptr;  // null for a memory context
  HGDIOBJ bitmap = nullptr;      // memory contexts: the selected bitmap
};

struct ShimWindowClass {
  std::string name;
  WNDCLASSA description;
};

struct ShimWindow {
  const ShimWindowClass* windowClass = nullptr;
  std::string title;
  int x = 0, y = 0;
  int clientWidth = 0, clientHeight = 0;
  bool sizeReported = false;
  bool visible = false;
  bool destroyed = false;
  bool hasInvalid = false;
  bool eraseInvalid = false;
  RECT invalid = {0, 0, 0, 0};
  std::vector<uint32_t> surface;  // client pixels 0x00RRGGBB
  ShimDeviceContext paintContext;
  unsigned long xWindow = 0;
};

struct ShimTimer {
  HWND window;
  UINT_PTR id;
  std::chrono::milliseconds period;
  std::chrono::steady_clock::time_point due;
  TIMERPROC callback;
};

enum class ShimMode { UNDECIDED, HEADLESS, X11 };

struct ShimState {
  ShimMode mode = ShimMode::UNDECIDED;
  std::vector<std::unique_ptr<ShimWindowClass>> classes;
  std::vector<std::unique_ptr<ShimWindow>> windows;
  std::vector<ShimTimer> timers;
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  bool recording = false;
  std::vector<ShimCall> calls;
  std::string failNext;
};

ShimState& shim();
void recordCall(const char* function, std::vector<long long> args, std::string text = {});
bool consumeFailure(const char* function);
ShimWindow* liveWindow(HWND window);
ShimWindow* windowForX(unsigned long xWindow);
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void invalidateWindow(ShimWindow& window, const RECT* rect, bool erase);
void resizeClient(ShimWindow& window, int width, int height);
void destroyWindow(ShimWindow& window);
void resetGdi();

// Surface drawing, mirrored to the display in X11 mode.
void fillSurface(ShimWindow& window, RECT rect, uint32_t colour);

// The X11 side (x11_display.cpp).
bool openDisplay();
bool createXWindow(ShimWindow& window);
void showXWindow(ShimWindow& window);
void moveResizeXWindow(ShimWindow& window, int width, int height);
void destroyXWindow(ShimWindow& window);
void putSurface(ShimWindow& window, RECT rect);
void fillXRect(ShimWindow& window, RECT rect, uint32_t colour);
// Draws one line of text, black on opaque white, clipped to `clip`; returns
// the line height.
int drawXText(ShimWindow& window, const char* text, int length, int x, int y, RECT clip);
// Turns pending display events into messages; waits up to timeoutMs (-1:
// for ever) when none are pending.
void pumpXEvents(int timeoutMs);
void flushX();
void closeDisplay();
