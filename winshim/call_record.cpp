// The record of the calls the shim receives, and the failure to come, for
// tests only. The shim itself neither records nor fails on purpose: a test
// program linked with the hooks library has the linker send its calls of the
// services below to the wrappers here (each is named for the linker's
// --wrap, see CMakeLists.txt), which note the call, make it fail when a
// test asked for that, and otherwise hand it on to the shim's own.
#include "call_record.h"

#include <winshim/drops_clipboard.h>
#include <winshim/gdi.h>
#include <winshim/open_dialog.h>
#include <winshim/window_system.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Each wrapper writes its arguments into one shared record, may then return a failure instead of
// doing the work, and otherwise passes the same arguments to the real service and returns its
// result. The record is a function-local static, built on first use, so the wrappers and a test
// that calls this function see the same list and the same switches. Noting comes before the
// hand-over, so calls made while a service runs are listed after the call that caused them.
// Results are not noted, only arguments and, for some services, a text.
CallRecord& callRecord() {
  static CallRecord record;
  return record;
}

namespace {

// Callers build the argument list and the text whether or not recording is on, so any pointer a
// wrapper reads through must be valid even in a test that records nothing. The order of the values
// in the braces is what a test indexes into.
void record(const char* function, std::initializer_list<long long> args,
            std::string_view text = {}) {
  CallRecord& calls = callRecord();
  // The values and the text are copied into the entry, because the braced list dies with the call
  // and the caller's string may change or go away before a test looks at it.
  if (calls.recording)
    calls.calls.push_back({function, std::vector<long long>(args), std::string(text)});
}

// Answers true once for each request: the name is compared with the pending one and cleared on a
// match, so the next call of the same service goes through again. A different service leaves the
// request pending. Only wrappers that ask here can be made to fail, and the name they pass must
// match the test's spelling exactly.
bool failsNow(const char* function) {
  CallRecord& calls = callRecord();
  if (calls.failNext != function) return false;
  calls.failNext.clear();
  return true;
}

}  // namespace

// The linker's names: a wrapper is __wrap_ and the service's name, the
// shim's own is __real_ and its name.
#define NN_SHIM_SERVICE(result, name, ...)      \
  extern "C" result __real_##name(__VA_ARGS__); \
  extern "C" result __wrap_##name(__VA_ARGS__)

// The macro declares the real service and then opens the wrapper's definition, so the braces below
// are the wrapper's body. The structure is read before anything else and must not be null.
NN_SHIM_SERVICE(ATOM, RegisterClassA, const WNDCLASSA* windowClass) {
  record("RegisterClassA",
         {static_cast<long long>(windowClass->style),
          handleValue(reinterpret_cast<const void*>(windowClass->lpfnWndProc)),
          windowClass->cbClsExtra, windowClass->cbWndExtra, handleValue(windowClass->hInstance),
          handleValue(windowClass->hIcon), handleValue(windowClass->hCursor),
          handleValue(windowClass->hbrBackground), handleValue(windowClass->lpszMenuName)},
         windowClass->lpszClassName ? windowClass->lpszClassName : "");
  // Asked after the call is noted, so a refused registration still appears in the list. Zero is
  // the ATOM that means failure, and the real service never learns of the class.
  if (failsNow("RegisterClassA")) return 0;
  return __real_RegisterClassA(windowClass);
}

// The text joins both names with a bar, class first: class "Main" with title "Demo" gives
// "Main|Demo", and a null name leaves its side empty.
NN_SHIM_SERVICE(HWND, CreateWindowExA, DWORD exStyle, LPCSTR className, LPCSTR windowName,
                DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                HINSTANCE instance, LPVOID param) {
  record("CreateWindowExA",
         {exStyle, static_cast<long long>(style), x, y, width, height, handleValue(parent),
          handleValue(menu), handleValue(instance), handleValue(param)},
         std::string(className ? className : "") + "|" + (windowName ? windowName : ""));
  if (failsNow("CreateWindowExA")) return nullptr;
  return __real_CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent,
                                menu, instance, param);
}

NN_SHIM_SERVICE(BOOL, ShowWindow, HWND window, int showCommand) {
  record("ShowWindow", {handleValue(window), showCommand});
  return __real_ShowWindow(window, showCommand);
}

NN_SHIM_SERVICE(BOOL, UpdateWindow, HWND window) {
  record("UpdateWindow", {handleValue(window)});
  return __real_UpdateWindow(window);
}

NN_SHIM_SERVICE(BOOL, GetMessageA, LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  // This call is not noted, so message loops do not show up in the list. The failure returns
  // before the real service runs, leaving the message structure untouched and the queue as it was.
  // As -1 is not zero, a loop that only tests for zero would carry on with it.
  if (failsNow("GetMessageA")) return -1;  // as Windows does for a bad argument
  return __real_GetMessageA(message, window, filterMin, filterMax);
}

NN_SHIM_SERVICE(LRESULT, DefWindowProcA, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts are needed because a braced list refuses an implicit narrowing from an unsigned
  // 64-bit value to long long. A wParam with all 64 bits set is therefore noted as -1.
  record("DefWindowProcA", {handleValue(window), message, static_cast<long long>(wParam),
                            static_cast<long long>(lParam)});
  return __real_DefWindowProcA(window, message, wParam, lParam);
}

NN_SHIM_SERVICE(void, PostQuitMessage, int exitCode) {
  record("PostQuitMessage", {exitCode});
  __real_PostQuitMessage(exitCode);
}

NN_SHIM_SERVICE(BOOL, SetWindowPos, HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                UINT flags) {
  record("SetWindowPos", {handleValue(window), handleValue(insertAfter), x, y, cx, cy, flags});
  return __real_SetWindowPos(window, insertAfter, x, y, cx, cy, flags);
}

NN_SHIM_SERVICE(UINT_PTR, SetTimer, HWND window, UINT_PTR id, UINT period, TIMERPROC callback) {
  record("SetTimer", {handleValue(window), static_cast<long long>(id), period,
                      handleValue(reinterpret_cast<const void*>(callback))});
  return __real_SetTimer(window, id, period, callback);
}

NN_SHIM_SERVICE(BOOL, InvalidateRect, HWND window, const RECT* rect, BOOL erase) {
  // The number of values tells the two forms apart: six with a rectangle, two (window and erase)
  // for a null one, which stands for the whole client area.
  if (rect) {
    record("InvalidateRect",
           {handleValue(window), rect->left, rect->top, rect->right, rect->bottom, erase});
  } else {
    record("InvalidateRect", {handleValue(window), erase});
  }
  return __real_InvalidateRect(window, rect, erase);
}

NN_SHIM_SERVICE(int, MessageBoxA, HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // The caption comes before the bar and the text after it, the reverse of the parameter order.
  record("MessageBoxA", {handleValue(owner), type},
         std::string(caption ? caption : "") + "|" + (text ? text : ""));
  return __real_MessageBoxA(owner, text, caption, type);
}

NN_SHIM_SERVICE(HICON, LoadIconA, HINSTANCE instance, LPCSTR name) {
  // The name is noted as a pointer value and not read as a string, since Windows also accepts an
  // integer resource id in its place, which points at no text. LoadCursorA does the same.
  record("LoadIconA", {handleValue(instance), handleValue(name)});
  return __real_LoadIconA(instance, name);
}

NN_SHIM_SERVICE(HCURSOR, LoadCursorA, HINSTANCE instance, LPCSTR name) {
  record("LoadCursorA", {handleValue(instance), handleValue(name)});
  return __real_LoadCursorA(instance, name);
}

NN_SHIM_SERVICE(HDC, BeginPaint, HWND window, PAINTSTRUCT* paint) {
  // Only the window is noted, as the paint structure is for the real service to fill in and holds
  // nothing useful yet.
  record("BeginPaint", {handleValue(window)});
  return __real_BeginPaint(window, paint);
}

NN_SHIM_SERVICE(BOOL, EndPaint, HWND window, const PAINTSTRUCT* paint) {
  // Reads the device context out of the structure, so a test can match it to the drawing calls in
  // between; the structure must not be null.
  record("EndPaint", {handleValue(window), handleValue(paint->hdc)});
  return __real_EndPaint(window, paint);
}

NN_SHIM_SERVICE(int, DrawTextA, HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  // A negative length means the text ends at its null character; otherwise exactly that many
  // characters are taken, so "Hello" with length 2 is noted as "He". The length itself is noted as
  // passed.
  const std::string line =
      length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  // Noted before the real call because DrawTextA can change the rectangle when asked to measure,
  // so these are the bounds the caller gave. The rectangle must not be null.
  record("DrawTextA",
         {handleValue(dc), length, rect->left, rect->top, rect->right, rect->bottom, format}, line);
  return __real_DrawTextA(dc, text, length, rect, format);
}

NN_SHIM_SERVICE(HBITMAP, CreateCompatibleBitmap, HDC dc, int width, int height) {
  record("CreateCompatibleBitmap", {handleValue(dc), width, height});
  return __real_CreateCompatibleBitmap(dc, width, height);
}

NN_SHIM_SERVICE(LONG, SetBitmapBits, HBITMAP bitmap, DWORD byteCount, const void* bits) {
  // The size is noted but not the pixels.
  record("SetBitmapBits", {handleValue(bitmap), byteCount});
  return __real_SetBitmapBits(bitmap, byteCount, bits);
}

NN_SHIM_SERVICE(HDC, CreateCompatibleDC, HDC dc) {
  record("CreateCompatibleDC", {handleValue(dc)});
  return __real_CreateCompatibleDC(dc);
}

NN_SHIM_SERVICE(HGDIOBJ, SelectObject, HDC dc, HGDIOBJ object) {
  record("SelectObject", {handleValue(dc), handleValue(object)});
  return __real_SelectObject(dc, object);
}

NN_SHIM_SERVICE(BOOL, StretchBlt, HDC dest, int x, int y, int width, int height, HDC source,
                int sourceX, int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
  // Eleven values in parameter order: the source device context is at index 5 and the raster
  // operation at index 10.
  record("StretchBlt", {handleValue(dest), x, y, width, height, handleValue(source), sourceX,
                        sourceY, sourceWidth, sourceHeight, rop});
  return __real_StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                           sourceHeight, rop);
}

NN_SHIM_SERVICE(BOOL, DeleteDC, HDC dc) {
  record("DeleteDC", {handleValue(dc)});
  return __real_DeleteDC(dc);
}

NN_SHIM_SERVICE(BOOL, DeleteObject, HGDIOBJ object) {
  record("DeleteObject", {handleValue(object)});
  return __real_DeleteObject(object);
}

NN_SHIM_SERVICE(HGDIOBJ, GetStockObject, int index) {
  record("GetStockObject", {index});
  return __real_GetStockObject(index);
}

NN_SHIM_SERVICE(void, DragAcceptFiles, HWND window, BOOL accept) {
  record("DragAcceptFiles", {handleValue(window), accept});
  __real_DragAcceptFiles(window, accept);
}

NN_SHIM_SERVICE(void, DragFinish, HDROP drop) {
  record("DragFinish", {handleValue(drop)});
  __real_DragFinish(drop);
}

NN_SHIM_SERVICE(BOOL, OpenClipboard, HWND owner) {
  record("OpenClipboard", {handleValue(owner)});
  return __real_OpenClipboard(owner);
}

NN_SHIM_SERVICE(BOOL, CloseClipboard) {
  record("CloseClipboard", {});
  return __real_CloseClipboard();
}

NN_SHIM_SERVICE(HANDLE, GetClipboardData, UINT format) {
  record("GetClipboardData", {format});
  return __real_GetClipboardData(format);
}

NN_SHIM_SERVICE(BOOL, GetOpenFileNameW, LPOPENFILENAMEW dialog) {
  // A null dialog is noted like one without an owner. The rest of the structure, such as filters
  // and the file buffer, is not noted.
  record("GetOpenFileNameW", {handleValue(dialog ? dialog->hwndOwner : nullptr)});
  return __real_GetOpenFileNameW(dialog);
}
