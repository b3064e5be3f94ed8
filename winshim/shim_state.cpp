// The shim's state, its handle look-ups and the window work that both the
// window side and the drawing side need.
#include "shim_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "wide_text.h"

namespace {

ShimGdiObject stockBrush(uint32_t colour) {
  ShimGdiObject brush;
  brush.kind = ShimGdiObject::Kind::BRUSH;
  brush.stock = true;
  brush.colour = colour;
  return brush;
}

}  // namespace

// The counter only climbs and outlives resetState, so a handle from before a reset can't match a
// record made after it.
uintptr_t newHandleValue() {
  // Far from null and from the small values that stand for resources.
  static uintptr_t next = 0x10000;
  // Stopping here keeps the counter from wrapping to 0, which would hand out null and then values
  // already in use.
  if (next == std::numeric_limits<uintptr_t>::max()) {
    std::fprintf(stderr, "winshim: out of handle values\n");
    std::abort();
  }
  return next++;
}

// The tables are filled through the members, since a call to shim() from here would re-enter the
// static that is still being constructed. The display is only pointed at, not opened.
ShimState::ShimState() : display(&platformDisplay()) {
  // The order follows the stock brush numbers, which serve as the index: WHITE_BRUSH is 0 and
  // takes 0xFFFFFF, BLACK_BRUSH is 4 and takes 0x000000.
  const uint32_t colours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i)
    stockBrushes[i] = objects.add(stockBrush(colours[i]));
  ShimGdiObject bitmap;
  bitmap.stock = true;
  bitmap.width = bitmap.height = 1;
  bitmap.pixels.assign(1, 0);
  defaultBitmap = objects.add(std::move(bitmap));
}

ShimState& shim() {
  static ShimState state;
  return state;
}

// Milliseconds of a clock with no fixed starting point, cut to 32 bits: the value wraps after
// about 49.7 days, so only unsigned differences between two times mean anything.
DWORD messageTime() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ShimWindow* findWindow(HWND window) {
  return shim().windows.find(window);
}

ShimDeviceContext* findContext(HDC dc) {
  ShimDeviceContext* context = shim().contexts.find(dc);
  // A memory context has a null window and passes; a window's context is refused once its window
  // can't be found, even if its own record is still in the table.
  if (context && context->window && !findWindow(context->window)) return nullptr;
  return context;
}

ShimGdiObject* findObject(HGDIOBJ object) {
  return shim().objects.find(object);
}

HWND windowForDisplayWindow(unsigned long displayWindow) {
  // Windows without a display window all hold 0, so a search for 0 would return the first of them.
  if (!displayWindow) return nullptr;
  for (auto& [handle, window] : shim().windows) {
    if (window.displayWindow == displayWindow) return handle;
  }
  return nullptr;
}

HDROP makeDrop(const std::vector<std::string>& paths, bool clipboardOwned) {
  ShimDrop drop;
  drop.clipboardOwned = clipboardOwned;
  for (const std::string& path : paths) drop.paths.push_back(wideOfUtf8(path));
  return shim().drops.add(std::move(drop));
}

void deliverDrop(HWND window, const std::vector<std::string>& paths) {
  ShimWindow* w = findWindow(window);
  // Checked before makeDrop, so that a refused drop leaves no record in the table that nobody
  // would free.
  if (!w || !w->acceptsFiles || paths.empty()) return;
  postMessage(window, WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(paths, false)), 0);
}

// Bit 0x80 must be tested before it is set, as it tells a first press from a repeat. From 0x00, a
// press gives 0x81, a repeat leaves 0x81, the release gives 0x01, and the next press and release
// give 0x80 and 0x00.
void noteKeyMessage(const MSG& message) {
  const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
  if ((!down && !up) || message.wParam > 0xFF) return;
  uint8_t& key = shim().keys[message.wParam];
  if (down && !(key & 0x80)) key ^= 1;  // a press toggles; repeats do not
  key = static_cast<uint8_t>(down ? key | 0x80 : key & ~0x80);
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ShimWindow* w = findWindow(window);
  if (!w) return 0;
  // The procedure runs at once, inside this call, and may remove the record, so w must not be used
  // after it.
  return w->procedure(window, message, wParam, lParam);
}

void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  shim().posted.push_back(MSG{window, message, wParam, lParam, messageTime(), {0, 0}});
}

void invalidateWindow(ShimWindow& window, const RECT* rect, bool erase) {
  RECT r = clipToClient(window, rect ? *rect : RECT{0, 0, window.clientWidth, window.clientHeight});
  // An invalidation wholly outside the client area is dropped together with its erase request.
  if (isEmpty(r)) return;
  // One bounding rectangle stands for the invalid region.
  if (window.hasInvalid) {
    // Two distant corners cover everything between them: {0,0,10,10} and {90,90,100,100} become
    // {0,0,100,100}.
    window.invalid.left = std::min(window.invalid.left, r.left);
    window.invalid.top = std::min(window.invalid.top, r.top);
    window.invalid.right = std::max(window.invalid.right, r.right);
    window.invalid.bottom = std::max(window.invalid.bottom, r.bottom);
  } else {
    window.invalid = r;
    window.hasInvalid = true;
  }
  // One request to erase holds for the whole region until the next beginPaint, even if later
  // invalidations don't ask for it.
  window.eraseInvalid = window.eraseInvalid || erase;
}

void resizeClient(HWND handle, int width, int height) {
  ShimWindow* window = findWindow(handle);
  if (!window) return;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The first report goes through even when the size is unchanged, so that the window gets at
  // least one WM_SIZE.
  if (window->sizeReported && width == window->clientWidth && height == window->clientHeight) {
    return;
  }
  // The new size must be stored before markDrawn and invalidateWindow, which clip to it. The old
  // picture isn't kept: the surface starts again in white.
  window->clientWidth = width;
  window->clientHeight = height;
  window->surface.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFu);
  markDrawn(*window, RECT{0, 0, width, height});
  window->sizeReported = true;
  if (window->visible && (window->classStyle & (CS_HREDRAW | CS_VREDRAW))) {
    invalidateWindow(*window, nullptr, true);
  }
  // Height goes in the high 16 bits and width in the low: 640 by 480 is sent as 0x01E00280. This
  // comes last because the procedure may destroy the window.
  sendMessage(handle, WM_SIZE, 0,
              static_cast<LPARAM>((static_cast<DWORD>(height & 0xFFFF) << 16) |
                                  static_cast<DWORD>(width & 0xFFFF)));
}

void destroyWindow(HWND handle) {
  ShimWindow* window = findWindow(handle);
  if (!window || window->destroying) return;
  // Set before the message, so that a procedure which destroys the window again while handling
  // WM_DESTROY returns early instead of recursing.
  window->destroying = true;
  sendMessage(handle, WM_DESTROY, 0, 0);
  ShimState& s = shim();
  // Removed after WM_DESTROY, so timers and contexts that the procedure made while handling it go
  // too.
  std::erase_if(s.timers, [&](const ShimTimer& t) { return t.window == handle; });
  s.contexts.removeIf([&](const ShimDeviceContext& c) { return c.window == handle; });
  if ((window = findWindow(handle))) {
    shim().display->destroy(window->displayWindow);
    s.windows.remove(handle);
  }
}

HDC beginPaint(HWND handle, PAINTSTRUCT* paint) {
  ShimWindow* window = findWindow(handle);
  if (!window) return nullptr;
  *paint = PAINTSTRUCT{};
  // Made before the erase, because WM_ERASEBKGND carries this context in its wParam.
  paint->hdc = shim().contexts.add(ShimDeviceContext{handle, nullptr});
  paint->rcPaint = window->hasInvalid ? window->invalid : RECT{0, 0, 0, 0};
  if (window->hasInvalid && window->eraseInvalid) {
    // The window procedure may erase; if it does not, the caller is told.
    paint->fErase =
        sendMessage(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    // The procedure may have destroyed the window, and its contexts with it.
    window = findWindow(handle);
    if (!window) {
      paint->hdc = nullptr;
      return nullptr;
    }
  }
  // Cleared only after the erase, so whatever the procedure invalidates while handling
  // WM_ERASEBKGND is cleared as well.
  window->hasInvalid = false;
  window->eraseInvalid = false;
  return paint->hdc;
}

BOOL endPaint(HWND handle, const PAINTSTRUCT* paint) {
  if (!findWindow(handle)) return FALSE;
  ShimState& s = shim();
  // A context that is unknown or belongs to another window is left alone; the surface is presented
  // all the same.
  if (ShimDeviceContext* context = s.contexts.find(paint->hdc);
      context && context->window == handle) {
    s.contexts.remove(paint->hdc);
  }
  presentWindow(*findWindow(handle));
  return TRUE;
}

// A rectangle outside the client area comes back inverted, not zeroed: with a width of 100, left
// 120 and right 150 become 120 and 100. Callers therefore test the result with isEmpty.
RECT clipToClient(const ShimWindow& window, RECT r) {
  return RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, window.clientWidth),
              std::min(r.bottom, window.clientHeight)};
}

bool isEmpty(RECT r) {
  return r.left >= r.right || r.top >= r.bottom;
}

namespace {

// The flag is needed because joining with an unset {0,0,0,0} would stretch the box to the origin.
void extend(bool& has, RECT& box, RECT r) {
  if (!has) {
    box = r;
    has = true;
    return;
  }
  box.left = std::min(box.left, r.left);
  box.top = std::min(box.top, r.top);
  box.right = std::max(box.right, r.right);
  box.bottom = std::max(box.bottom, r.bottom);
}

}  // namespace

void markDrawn(ShimWindow& window, RECT rect) {
  RECT r = clipToClient(window, rect);
  if (isEmpty(r)) return;
  // The two boxes grow alike but end differently: presentWindow resets `drawn`, while `touched`
  // keeps growing across presents.
  extend(window.hasDrawn, window.drawn, r);
  extend(window.hasTouched, window.touched, r);
}

void fillSurface(ShimWindow& window, RECT rect, uint32_t colour) {
  RECT r = clipToClient(window, rect);
  if (isEmpty(r)) return;
  // Right and bottom are exclusive, and the clipping above is what keeps these writes inside the
  // surface.
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = window.surface.data() + static_cast<size_t>(y) * window.clientWidth;
    std::fill(row + r.left, row + r.right, colour);
  }
  markDrawn(window, r);
}

void presentWindow(ShimWindow& window) {
  // With nothing drawn the display is still called, with an empty rectangle.
  RECT drawn = window.hasDrawn ? window.drawn : RECT{0, 0, 0, 0};
  window.hasDrawn = false;
  if (window.displayWindow) {
    shim().display->present(window.displayWindow, window.surface.data(), window.clientWidth,
                            window.clientHeight, drawn);
  }
}

void presentWindows() {
  for (auto& [handle, window] : shim().windows) presentWindow(window);
}

void resetState() {
  ShimState& s = shim();
  // The display's windows are closed directly, without WM_DESTROY, so no window procedure runs
  // during a reset. This must precede the clear, which discards their display window numbers.
  for (auto& [handle, window] : s.windows) s.display->destroy(window.displayWindow);
  s.windows.clear();
  s.classes.clear();
  s.contexts.clear();
  // Stock objects keep their handles, so stockBrushes and defaultBitmap remain valid.
  s.objects.removeIf([](const ShimGdiObject& o) { return !o.stock; });
  s.newestWindow = nullptr;
  s.timers.clear();
  s.posted.clear();
  s.quitPosted = false;
  s.quitCode = 0;
  s.drops.clear();
  s.globals.clear();
  s.clipboard = ShimClipboard{};
  s.clipboardFormats.clear();
  s.keys.fill(0);
  s.dialogError = 0;
}
