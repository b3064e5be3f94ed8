// Window classes, windows, the message queue, timers and the default window
// procedure. Each call looks its window up first and fails as Windows does
// for a window that is not there.
#include <winshim/window_system.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "modal_loop.h"
#include "shim_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stand-ins for resources the program only passes on.
ShimIcon* const APPLICATION_ICON = reinterpret_cast<ShimIcon*>(uintptr_t{0x7F00});
ShimCursor* const ARROW_CURSOR = reinterpret_cast<ShimCursor*>(uintptr_t{0x7F01});

// The first window with a pending repaint.
HWND windowToPaint() {
  for (auto& [handle, window] : shim().windows) {
    if (window.visible && window.hasInvalid) return handle;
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

// What the display reported, as the window system would deliver it. Under
// a modal dialog the windows take no input: keys only change the keys'
// state, and drops and close requests are refused.
void applyDisplayEvent(const DisplayEvent& event, bool modal) {
  HWND window = windowForDisplayWindow(event.window);
  if (!window) return;
  switch (event.kind) {
    case DisplayEvent::Kind::INPUT:
      if (modal) {
        noteKeyMessage(MSG{window, event.message, event.wParam, event.lParam, 0, {0, 0}});
      } else {
        postMessage(window, event.message, event.wParam, event.lParam);
      }
      break;
    case DisplayEvent::Kind::DROP:
      if (!modal) deliverDrop(window, event.paths);
      break;
    case DisplayEvent::Kind::EXPOSE: {
      RECT area = event.area;
      invalidateWindow(*findWindow(window), &area, true);
      break;
    }
    case DisplayEvent::Kind::RESIZE:
      resizeClient(window, event.width, event.height);
      break;
    case DisplayEvent::Kind::CLOSE:
      if (!modal) sendMessage(window, WM_CLOSE, 0, 0);
      break;
    case DisplayEvent::Kind::DESTROYED:
      // Another client destroyed the X window (some window managers do):
      // the window goes the way of DestroyWindow, WM_DESTROY and all, with
      // nothing left on the display to destroy or draw on.
      findWindow(window)->displayWindow = 0;
      destroyWindow(window);
      break;
  }
}

void pumpDisplay(int timeoutMs, bool modal = false) {
  // Each event is looked up afresh: an earlier one may have closed a window.
  for (const DisplayEvent& event : shim().display->pump(timeoutMs)) applyDisplayEvent(event, modal);
}

void fireTimer(ShimTimer& timer, Clock::time_point now) {
  // A late timer fires once, not once per missed period.
  timer.due = now + timer.period;
  MSG tick{timer.window,  WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.callback),
           messageTime(), {0, 0}};
  DispatchMessageA(&tick);
}

}  // namespace

void runModalLoop(const std::function<bool(int)>& finished) {
  ShimState& s = shim();
  for (;;) {
    if (s.displayOpen) pumpDisplay(0, true);
    auto now = Clock::now();
    if (HWND w = windowToPaint()) {
      sendMessage(w, WM_PAINT, 0, 0);
      continue;
    }
    if (ShimTimer* timer = dueTimer(now)) {
      fireTimer(*timer, now);
      continue;
    }
    if (s.displayOpen) presentWindows();
    // The dialog's own wait is short; the display is looked at between.
    int wait = millisecondsToNextTimer(now);
    if (finished(wait < 0 ? 50 : std::min(wait, 50))) return;
  }
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  auto& classes = shim().classes;
  for (const ShimWindowClass& c : classes) {
    if (c.name == windowClass->lpszClassName) return 0;
  }
  classes.push_back(ShimWindowClass{windowClass->lpszClassName, *windowClass});
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Styles, parent, menu, instance and creation data are the program's to pass;
// the shim's windows are all alike.
HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
  const ShimWindowClass* windowClass = nullptr;
  for (const ShimWindowClass& c : shim().classes) {
    if (className && c.name == className) windowClass = &c;
  }
  if (!windowClass) return nullptr;
  if (!shim().displayOpen) {
    if (!shim().display->open()) return nullptr;
    shim().displayOpen = true;
  }

  ShimWindow window;
  window.className = windowClass->name;
  window.procedure = windowClass->description.lpfnWndProc;
  window.classStyle = windowClass->description.style;
  window.background = windowClass->description.hbrBackground;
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
  window.displayWindow = shim().display->createWindow(
      window.x, window.y, window.clientWidth, window.clientHeight, window.title, window.className);
  if (!window.displayWindow) return nullptr;
  HWND handle = shim().windows.add(std::move(window));
  shim().newestWindow = handle;

  if (sendMessage(handle, WM_CREATE, 0, 0) == -1) {
    destroyWindow(handle);
    return nullptr;
  }
  // A window destroyed while it was being created is no window.
  ShimWindow* made = findWindow(handle);
  if (!made) return nullptr;
  // Every window hears its client size before its first paint.
  if (!made->sizeReported) resizeClient(handle, made->clientWidth, made->clientHeight);
  return handle;
}

BOOL WINAPI ShowWindow(HWND window, int showCommand) {
  ShimWindow* w = findWindow(window);
  if (!w || showCommand == SW_HIDE) return FALSE;  // hiding is never asked for
  bool wasVisible = w->visible;
  w->visible = true;
  if (w->displayWindow) shim().display->show(w->displayWindow);
  if (!wasVisible) invalidateWindow(*w, nullptr, true);
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND window) {
  ShimWindow* w = findWindow(window);
  if (!w) return FALSE;
  if (w->hasInvalid) sendMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  // The program asks for every message of every window; filters are ignored.
  (void)window;
  (void)filterMin;
  (void)filterMax;
  ShimState& s = shim();
  for (;;) {
    if (s.displayOpen) pumpDisplay(0);
    auto now = Clock::now();
    *message = MSG{nullptr, 0, 0, 0, messageTime(), {0, 0}};
    if (!s.posted.empty()) {
      *message = s.posted.front();
      s.posted.pop_front();
      noteKeyMessage(*message);
      return TRUE;
    }
    if (s.quitPosted) {
      s.quitPosted = false;
      message->message = WM_QUIT;
      message->wParam = static_cast<WPARAM>(s.quitCode);
      return FALSE;
    }
    // Repaints and timer ticks come only when nothing else is waiting.
    if (HWND w = windowToPaint()) {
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
    if (s.displayOpen) {
      presentWindows();
      pumpDisplay(wait);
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

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  ShimWindow* w = findWindow(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      destroyWindow(window);
      return 0;
    case WM_ERASEBKGND: {
      const ShimGdiObject* brush = findObject(w->background);
      if (!brush || brush->kind != ShimGdiObject::Kind::BRUSH || !w->hasInvalid) return 0;
      fillSurface(*w, w->invalid, brush->colour);
      return 1;
    }
    case WM_PAINT: {
      // Validates the window, erasing first when asked.
      PAINTSTRUCT paint;
      if (beginPaint(window, &paint)) endPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}

void WINAPI PostQuitMessage(int exitCode) {
  shim().quitPosted = true;
  shim().quitCode = exitCode;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  ShimWindow* w = findWindow(window);
  if (!w) return FALSE;
  constexpr UINT NO_SIZE = 0x0001, NO_MOVE = 0x0002;
  if (!(flags & NO_MOVE)) {
    w->x = x;
    w->y = y;
  }
  int width = (flags & NO_SIZE) ? w->clientWidth : cx;
  int height = (flags & NO_SIZE) ? w->clientHeight : cy;
  if (w->displayWindow)
    shim().display->moveResize(w->displayWindow, w->x, w->y, std::max(width, 1),
                               std::max(height, 1));
  resizeClient(window, width, height);
  return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback) {
  if (!findWindow(window)) return 0;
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
  ShimWindow* w = findWindow(window);
  if (!w) return FALSE;
  invalidateWindow(*w, rect, erase != FALSE);
  return TRUE;
}

// A line on standard error stands for the box, whatever its owner and buttons.
int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR) {
  return APPLICATION_ICON;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) {
  return ARROW_CURSOR;
}
