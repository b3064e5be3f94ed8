// Files dropped on a window, the clipboard, and the keys' state
// (drops_clipboard.cpp). A drop arrives as WM_DROPFILES with an HDROP in
// wParam; the clipboard offers what the current owner of the desktop's
// clipboard offers, read when asked for.
#pragma once

#include <winshim/types.h>

// Clipboard formats. CF_DIB and CF_DIBV5 are never available here: the
// desktop's clipboard holds pictures as files' bytes ("PNG").
constexpr UINT CF_DIB = 8;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_DIBV5 = 17;

// C linkage, as the system's own services have.
extern "C" {

// TRUE: the window takes files dropped on it (WM_DROPFILES); FALSE: no more.
void WINAPI DragAcceptFiles(HWND window, BOOL accept);
// With index 0xFFFFFFFF, the number of files. Else the index'th path: with a
// null buffer its length in WCHARs without the terminator; else as much of it
// as fits `size` WCHARs with the terminator, returning the WCHARs copied. 0
// for an unknown drop or index.
UINT WINAPI DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);
// Frees a drop that WM_DROPFILES handed over.
void WINAPI DragFinish(HDROP drop);

// The format number of a named format, the same for the same name. "PNG" is
// the desktop's image/png.
UINT WINAPI RegisterClipboardFormatW(LPCWSTR name);
BOOL WINAPI OpenClipboard(HWND owner);
// Frees every handle GetClipboardData gave since OpenClipboard.
BOOL WINAPI CloseClipboard();
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
// The clipboard's contents in a format, read now; null when the clipboard is
// not open, or does not hold the format, or its owner does not answer in
// time. CF_HDROP gives a handle that DragQueryFileW reads. The clipboard owns
// the handle until CloseClipboard.
HANDLE WINAPI GetClipboardData(UINT format);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
SIZE_T WINAPI GlobalSize(HGLOBAL memory);

// The key's state as of the key message being handled: the high bit while it
// is down, the low bit toggled by each press.
SHORT WINAPI GetKeyState(int virtualKey);

}  // extern "C"
