// Window classes, windows, the message queue, timers and the default window
// procedure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shim_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stand-ins for resources the program only passes on.
ShimIcon* const APPLICATION_ICON = reinterpret_cast<ShimIcon*>(uintptr_t{0x7F00});
ShimCursor* const ARROW_CURSOR = reinterpret_cast<ShimCursor*>(uintptr_t{0x7F01});

DWORD messageTime() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

// The first window with a pending repaint.
ShimWindow* windowToPaint() {
  for (auto& window : shim().windows) {
    if (!window->destroyed && window->visible && window->hasInvalid) return window.get();
  }
  return nullptr;
}

ShimTimer* dueTimer(Clock::time_point now) {
  for (auto& timer : shim().timers) {
    if (timer.due <= now) return &timer;
  }
  return nullptr;
}

// Milliseconds until the next timer is due; -1 when there is no timer.
int millisecondsToNextTimer(Clock::time_point now) {
  int best = -1;
  for (auto& timer : shim().timers) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count();
    int w = static_cast<int>(std::max<long long>(0, wait + 1));
    if (best < 0 || w < best) best = w;
  }
  return best;
}

}  // namespace

ShimState& shim() {
  static ShimState state;
  return state;
}

void recordCall(const char* function, std::vector<long long> args, std::string text) {
  if (shim().recording) shim().calls.push_back({function, std::move(args), std::move(text)});
}

bool consumeFailure(const char* function) {
  if (shim().failNext != function) return false;
  shim().failNext.clear();
  return true;
}

ShimWindow* liveWindow(HWND window) {
  for (auto& w : shim().windows) {
    if (w.get() == window) return w->destroyed ? nullptr : w.get();
  }
  return nullptr;
}

ShimWindow* windowForX(unsigned long xWindow) {
  for (auto& w : shim().windows) {
    if (!w->destroyed && w->xWindow == xWindow) return w.get();
  }
  return nullptr;
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ShimWindow* w = liveWindow(window);
  if (!w) return 0;
  return w->windowClass->description.lpfnWndProc(window, message, wParam, lParam);
}

void invalidateWindow(ShimWindow& window, const RECT* rect, bool erase) {
  RECT r = rect ? *rect : RECT{0, 0, window.clientWidth, window.clientHeight};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, window.clientWidth);
  r.bottom = std::min(r.bottom, window.clientHeight);
  if (r.left >= r.right || r.top >= r.bottom) return;
  // One bounding rectangle stands for the invalid region.
  if (window.hasInvalid) {
    window.invalid.left = std::min(window.invalid.left, r.left);
    window.invalid.top = std::min(window.invalid.top, r.top);
    window.invalid.right = std::max(window.invalid.right, r.right);
    window.invalid.bottom = std::max(window.invalid.bottom, r.bottom);
  } else {
    window.invalid = r;
    window.hasInvalid = true;
  }
  window.eraseInvalid = window.eraseInvalid || erase;
}

void resizeClient(ShimWindow& window, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (window.sizeReported && width == window.clientWidth && height == window.clientHeight) return;
  window.clientWidth = width;
  window.clientHeight = height;
  window.surface.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFu);
  window.sizeReported = true;
  UINT style = window.windowClass->description.style;
  if (window.visible && (style & (CS_HREDRAW | CS_VREDRAW))) {
    invalidateWindow(window, nullptr, true);
  }
  sendMessage(&window, WM_SIZE, 0,
              static_cast<LPARAM>((static_cast<DWORD>(height & 0xFFFF) << 16) |
                                  static_cast<DWORD>(width & 0xFFFF)));
}

void destroyWindow(ShimWindow& window) {
  sendMessage(&window, WM_DESTROY, 0, 0);
  auto& timers = shim().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const ShimTimer& t) { return t.window == &window; }),
               timers.end());
  if (window.xWindow) destroyXWindow(window);
  window.destroyed = true;
  window.hasInvalid = false;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  recordCall("RegisterClassA",
             {static_cast<long long>(windowClass->style),
              handleValue(reinterpret_cast<const void*>(windowClass->lpfnWndProc)),
              windowClass->cbClsExtra, windowClass->cbWndExtra, handleValue(windowClass->hInstance),
              handleValue(windowClass->hIcon), handleValue(windowClass->hCursor),
              handleValue(windowClass->hbrBackground), handleValue(windowClass->lpszMenuName)},
             windowClass->lpszClassName ? windowClass->lpszClassName : "");
  if (consumeFailure("RegisterClassA")) return 0;
  if (!windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  auto& classes = shim().classes;
  for (auto& c : classes) {
    if (c->name == windowClass->lpszClassName) return 0;
  }
  classes.push_back(
      std::make_unique<ShimWindowClass>(ShimWindowClass{windowClass->lpszClassName, *windowClass}));
  return static_cast<ATOM>(0xC000 + classes.size());
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  recordCall("CreateWindowExA",
             {exStyle, static_cast<long long>(style), x, y, width, height, handleValue(parent),
              handleValue(menu), handleValue(instance), handleValue(param)},
             std::string(className ? className : "") + "|" + (windowName ? windowName : ""));
  if (consumeFailure("CreateWindowExA")) return nullptr;
  const ShimWindowClass* windowClass = nullptr;
  for (auto& c : shim().classes) {
    if (className && c->name == className) windowClass = c.get();
  }
  if (!windowClass) return nullptr;
  if (shim().mode == ShimMode::UNDECIDED) {
    if (!openDisplay()) return nullptr;
    shim().mode = ShimMode::X11;
  }

  auto owned = std::make_unique<ShimWindow>();
  ShimWindow& window = *owned;
  window.windowClass = windowClass;
  window.title = windowName ? windowName : "";
  // Default placement: the top left corner and a modest size. The frame is
  // the window manager's, outside the client area, so outer and client size
  // are the same here.
  window.x = x == CW_USEDEFAULT ? 0 : x;
  window.y = x == CW_USEDEFAULT ? 0 : y;
  bool defaultSize = width == CW_USEDEFAULT;
  window.clientWidth = defaultSize ? 640 : std::max(width, 1);
  window.clientHeight = defaultSize ? 480 : std::max(height, 1);
  window.surface.assign(static_cast<size_t>(window.clientWidth) * window.clientHeight, 0xFFFFFFu);
  window.paintContext.window = &window;
  if (shim().mode == ShimMode::X11 && !createXWindow(window)) return nullptr;
  shim().windows.push_back(std::move(owned));

  if (sendMessage(&window, WM_CREATE, 0, 0) == -1) {
    destroyWindow(window);
    return nullptr;
  }
  // Every window hears its client size before its first paint.
  if (!window.sizeReported) resizeClient(window, window.clientWidth, window.clientHeight);
  return &window;
}

BOOL WINAPI ShowWindow(HWND window, int showCommand) {
  recordCall("ShowWindow", {handleValue(window), showCommand});
  ShimWindow* w = liveWindow(window);
  if (!w || showCommand == SW_HIDE) return FALSE;  // hiding is never asked for
  bool wasVisible = w->visible;
  w->visible = true;
  if (w->xWindow) showXWindow(*w);
  if (!wasVisible) invalidateWindow(*w, nullptr, true);
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND window) {
  recordCall("UpdateWindow", {handleValue(window)});
  ShimWindow* w = liveWindow(window);
  if (!w) return FALSE;
  if (w->hasInvalid) sendMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  // The program asks for every message of every window; filters are ignored.
  (void)window;
  (void)filterMin;
  (void)filterMax;
  if (consumeFailure("GetMessageA")) return -1;  // as Windows does for a bad argument
  ShimState& s = shim();
  for (;;) {
    if (s.mode == ShimMode::X11) pumpXEvents(0);
    auto now = Clock::now();
    *message = MSG{nullptr, 0, 0, 0, messageTime(), {0, 0}};
    if (!s.posted.empty()) {
      *message = s.posted.front();
      s.posted.pop_front();
      return TRUE;
    }
    if (s.quitPosted) {
      s.quitPosted = false;
      message->message = WM_QUIT;
      message->wParam = static_cast<WPARAM>(s.quitCode);
      return FALSE;
    }
    // Repaints and timer ticks come only when nothing else is waiting.
    if (ShimWindow* w = windowToPaint()) {
      message->hwnd = w;
      message->message = WM_PAINT;
      return TRUE;
    }
    if (ShimTimer* timer = dueTimer(now)) {
      // A late timer fires once, not once per missed period.
      timer->due = now + timer->period;
      message->hwnd = timer->window;
      message->message = WM_TIMER;
      message->wParam = timer->id;
      message->lParam = reinterpret_cast<LPARAM>(timer->callback);
      return TRUE;
    }
    int wait = millisecondsToNextTimer(now);
    if (s.mode == ShimMode::X11) {
      pumpXEvents(wait);
    } else if (wait >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    } else {
      std::fprintf(stderr, "winshim: GetMessageA would wait for ever: no display, no timer\n");
      std::abort();
    }
  }
}

BOOL WINAPI TranslateMessage(const MSG* message) {
  // Nothing here reads character messages, so none are made.
  return message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN;
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
  if (message->message == WM_TIMER && message->lParam) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                 messageTime());
    return 0;
  }
  return sendMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  recordCall("DefWindowProcA", {handleValue(window), message, static_cast<long long>(wParam),
                                static_cast<long long>(lParam)});
  ShimWindow* w = liveWindow(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      destroyWindow(*w);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = w->windowClass->description.hbrBackground;
      if (!brush || !w->hasInvalid) return 0;
      fillSurface(*w, w->invalid, brush->colour);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}

void WINAPI PostQuitMessage(int exitCode) {
  recordCall("PostQuitMessage", {exitCode});
  shim().quitPosted = true;
  shim().quitCode = exitCode;
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  recordCall("SetWindowPos", {handleValue(window), handleValue(insertAfter), x, y, cx, cy, flags});
  ShimWindow* w = liveWindow(window);
  if (!w) return FALSE;
  constexpr UINT NO_SIZE = 0x0001, NO_MOVE = 0x0002;
  if (!(flags & NO_MOVE)) {
    w->x = x;
    w->y = y;
  }
  int width = (flags & NO_SIZE) ? w->clientWidth : cx;
  int height = (flags & NO_SIZE) ? w->clientHeight : cy;
  if (w->xWindow) moveResizeXWindow(*w, std::max(width, 1), std::max(height, 1));
  resizeClient(*w, width, height);
  return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback) {
  recordCall("SetTimer", {handleValue(window), static_cast<long long>(id), period,
                          handleValue(reinterpret_cast<const void*>(callback))});
  if (!liveWindow(window)) return 0;
  auto periodMs = std::chrono::milliseconds(std::max<UINT>(period, 10));
  for (auto& timer : shim().timers) {
    if (timer.window == window && timer.id == id) {
      timer = ShimTimer{window, id, periodMs, Clock::now() + periodMs, callback};
      return id;
    }
  }
  shim().timers.push_back(ShimTimer{window, id, periodMs, Clock::now() + periodMs, callback});
  return id;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (rect) {
    recordCall("InvalidateRect",
               {handleValue(window), rect->left, rect->top, rect->right, rect->bottom, erase});
  } else {
    recordCall("InvalidateRect", {handleValue(window), erase});
  }
  ShimWindow* w = liveWindow(window);
  if (!w) return FALSE;
  invalidateWindow(*w, rect, erase != FALSE);
  return TRUE;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  recordCall("MessageBoxA", {handleValue(owner), type},
             std::string(caption ? caption : "") + "|" + (text ? text : ""));
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  recordCall("LoadIconA", {handleValue(instance), handleValue(name)});
  return APPLICATION_ICON;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  recordCall("LoadCursorA", {handleValue(instance), handleValue(name)});
  return ARROW_CURSOR;
}

// Test hooks.

void winshimUseHeadless() {
  shim().mode = ShimMode::HEADLESS;
}

void winshimReset() {
  ShimState& s = shim();
  for (auto& w : s.windows) {
    if (w->xWindow) destroyXWindow(*w);
  }
  ShimMode mode = s.mode;
  s.windows.clear();
  s.classes.clear();
  s.timers.clear();
  s.posted.clear();
  s.quitPosted = false;
  s.quitCode = 0;
  s.calls.clear();
  s.failNext.clear();
  s.mode = mode;
  resetGdi();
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
  shim().posted.push_back(MSG{window, message, wParam, lParam, messageTime(), {0, 0}});
}

void winshimRequestClose(HWND window) {
  sendMessage(window, WM_CLOSE, 0, 0);
}

void winshimResizeClient(HWND window, int width, int height) {
  if (ShimWindow* w = liveWindow(window)) resizeClient(*w, width, height);
}

void winshimExpireTimers() {
  for (auto& timer : shim().timers) timer.due = Clock::now() - std::chrono::milliseconds(1);
}

std::vector<uint32_t> winshimClientPixels(HWND window, int* width, int* height) {
  ShimWindow* w = liveWindow(window);
  if (!w) return {};
  *width = w->clientWidth;
  *height = w->clientHeight;
  return w->surface;
}

bool winshimWindowExists(HWND window) {
  return liveWindow(window) != nullptr;
}

HWND winshimNewestWindow() {
  return shim().windows.empty() ? nullptr : shim().windows.back().get();
}
