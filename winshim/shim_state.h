// The records behind the shim's handles, the state that holds them, and what
// both the window side (window_system.cpp) and the drawing side (gdi.cpp)
// do with them. The test hooks (a library of their own that only tests link)
// work on the same state.
//
// A handle is an opaque value, never a pointer to its record: every call looks
// the value up in the table of its kind and refuses it when it is not there.
// Values come from one counter and are never used twice, so the handle of a
// destroyed window, a deleted object or a released device context stays
// unknown for good, and no look-up ever reads a freed record.
#pragma once

#include <winshim/types.h>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "display.h"

struct ShimGdiObject {
  enum class Kind { BITMAP, BRUSH };
  Kind kind = Kind::BITMAP;
  bool stock = false;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // bitmaps: raw 32-bit pixels, rows top first
  uint32_t colour = 0;           // brushes: 0x00RRGGBB
  HDC selectedInto = nullptr;    // bitmaps: the memory context holding it
};

struct ShimDeviceContext {
  HWND window = nullptr;     // the window painted on; null for a memory context
  HGDIOBJ bitmap = nullptr;  // memory contexts: the selected bitmap
};

struct ShimWindowClass {
  std::string name;
  WNDCLASSA description;
};

struct ShimWindow {
  // What the window takes from its class.
  std::string className;
  WNDPROC procedure = nullptr;
  UINT classStyle = 0;
  HBRUSH background = nullptr;

  std::string title;
  int x = 0, y = 0;
  int clientWidth = 0, clientHeight = 0;
  bool sizeReported = false;
  bool visible = false;
  bool destroying = false;  // inside its WM_DESTROY; still a window until that returns
  bool hasInvalid = false;
  bool eraseInvalid = false;
  RECT invalid = {0, 0, 0, 0};
  std::vector<uint32_t> surface;  // client pixels 0x00RRGGBB
  // The part of the surface drawn on since it was last presented; only
  // there can it differ from what the display was last given.
  bool hasDrawn = false;
  RECT drawn = {0, 0, 0, 0};
  // The last stretched copy onto the surface, and the part drawn on since by
  // anything: outside `touched`, the surface still holds what the copy wrote.
  bool hasStretch = false;
  std::array<long long, 8> stretchGeometry{};  // destination and source rectangles
  int stretchSourceWidth = 0, stretchSourceHeight = 0;
  std::vector<uint32_t> stretchSource;  // the bitmap's pixels
  bool hasTouched = false;
  RECT touched = {0, 0, 0, 0};
  unsigned long displayWindow = 0;  // 0 without a display, or once the display's window is gone
  bool acceptsFiles = false;
};

// Files dropped on a window, or read from the clipboard as a list of files.
struct ShimDrop {
  std::vector<std::wstring> paths;
  bool clipboardOwned = false;  // freed by CloseClipboard, not DragFinish
};

// Memory handed out (clipboard data), always owned by the clipboard here.
struct ShimGlobal {
  std::vector<uint8_t> bytes;
  int locks = 0;
};

struct ShimClipboard {
  bool open = false;
  HWND owner = nullptr;
  bool targetsKnown = false;  // while open: the targets asked for once
  std::vector<std::string> targets;
  std::map<UINT, HANDLE> handed;  // format: what GetClipboardData gave since it was opened
};

struct ShimTimer {
  HWND window;
  UINT_PTR id;
  std::chrono::milliseconds period;
  std::chrono::steady_clock::time_point due;
  TIMERPROC callback;
};

// Records by handle. The map keeps them in handle order, which is the order
// they were made in, and a record stays where it is while others come and go.
template <typename Handle, typename Record>
class HandleTable {
 public:
  Handle add(Record record);
  // The record of a handle in the table, or null; the handle is only compared.
  Record* find(Handle handle) {
    auto it = records_.find(handle);
    return it == records_.end() ? nullptr : &it->second;
  }
  bool remove(Handle handle) { return records_.erase(handle) != 0; }
  template <typename Predicate>
  void removeIf(Predicate predicate) {
    std::erase_if(records_, [&](const auto& entry) { return predicate(entry.second); });
  }
  void clear() { records_.clear(); }
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }

 private:
  std::map<Handle, Record> records_;
};

// A handle value never given out before.
uintptr_t newHandleValue();

template <typename Handle, typename Record>
Handle HandleTable<Handle, Record>::add(Record record) {
  Handle handle = reinterpret_cast<Handle>(newHandleValue());
  records_.emplace(handle, std::move(record));
  return handle;
}

struct ShimState {
  ShimState();

  // Where windows appear: the platform's display, opened by the first window
  // made (tests may put a display of their own here beforehand, open).
  ShimDisplay* display;
  bool displayOpen = false;
  std::vector<ShimWindowClass> classes;
  HandleTable<HWND, ShimWindow> windows;
  HandleTable<HDC, ShimDeviceContext> contexts;
  HandleTable<HGDIOBJ, ShimGdiObject> objects;
  HGDIOBJ stockBrushes[BLACK_BRUSH + 1] = {};
  HGDIOBJ defaultBitmap = nullptr;  // what a fresh memory context holds: one pixel
  HWND newestWindow = nullptr;
  std::vector<ShimTimer> timers;
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  HandleTable<HDROP, ShimDrop> drops;
  HandleTable<HANDLE, ShimGlobal> globals;
  ShimClipboard clipboard;
  std::vector<std::string> clipboardFormats;  // registered names; format 0xC000 + index
  // Virtual keys: bit 0x80 while down, bit 1 toggled by each press, as of
  // the last key message taken from the queue.
  std::array<uint8_t, 256> keys{};
  DWORD dialogError = 0;  // for CommDlgExtendedError
};

ShimState& shim();

DWORD messageTime();

// The records of live handles; null for a null, stale or unknown handle, and
// for a device context whose window is gone.
ShimWindow* findWindow(HWND window);
ShimDeviceContext* findContext(HDC dc);
ShimGdiObject* findObject(HGDIOBJ object);
HWND windowForDisplayWindow(unsigned long displayWindow);

// A drop listing the paths (UTF-8, as the display reports them).
HDROP makeDrop(const std::vector<std::string>& paths, bool clipboardOwned);
// Queues WM_DROPFILES for files dropped on the window, when it takes them.
void deliverDrop(HWND window, const std::vector<std::string>& paths);
// Notes the key transition of a key message taken from the queue.
void noteKeyMessage(const MSG& message);

// Window procedures may destroy windows, so none of these keeps a record
// across a message it sends: each looks the handle up again afterwards.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void invalidateWindow(ShimWindow& window, const RECT* rect, bool erase);
void resizeClient(HWND window, int width, int height);
// WM_DESTROY, then the window, its timers and its device contexts are gone.
void destroyWindow(HWND window);
// A paint context for the window's invalid part, erased through
// WM_ERASEBKGND when asked; null for a window that is not there.
HDC beginPaint(HWND window, PAINTSTRUCT* paint);
// Releases the paint context; FALSE for a window that is not there.
BOOL endPaint(HWND window, const PAINTSTRUCT* paint);

RECT clipToClient(const ShimWindow& window, RECT rect);
bool isEmpty(RECT rect);
// Notes that `rect` of the surface was drawn on (or may have been); every
// change to the surface goes with one.
void markDrawn(ShimWindow& window, RECT rect);
// Fills part of the client picture.
void fillSurface(ShimWindow& window, RECT rect, uint32_t colour);
// Hands the surface to the display, which sends what it does not show yet.
// Every paint ends with this; the message loop does it for every window
// before it waits, for drawing done outside a paint.
void presentWindow(ShimWindow& window);
void presentWindows();

// Forgets every window, class, timer, context, message, drop, clipboard
// handle and object but the stock ones, and the keys' state; the display
// stays.
void resetState();
