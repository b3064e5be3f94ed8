// Hooks for unit tests of code that runs on winshim: a mode without any X
// display, a record of the calls the shim receives, and ways to inject what
// the window system would otherwise deliver.
#pragma once

#include <winshim/recorded_call.h>
#include <winshim/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Work without a display from now on: windows exist only in memory, painting
// goes to an in-memory picture of each client area.
void winshimUseHeadless();

// Forget every window, class, timer, device context, queued message,
// recorded call and object but the stock ones. Handles given out before stay
// refused: no handle value is given out twice.
void winshimReset();

void winshimRecordCalls(bool on);
const std::vector<ShimCall>& winshimRecordedCalls();
void winshimClearRecordedCalls();

// The next call of `function` ("RegisterClassA", "CreateWindowExA" or
// "GetMessageA", which then returns -1) fails.
void winshimFailNextCall(const std::string& function);

// Queues an input message as the display would (keys).
void winshimPostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a window manager's close button does.
void winshimRequestClose(HWND window);

// A client-size change as reported by the display.
void winshimResizeClient(HWND window, int width, int height);

// Makes every timer due at once.
void winshimExpireTimers();

// The client area as painted so far: 0x00RRGGBB, rows top first.
std::vector<uint32_t> winshimClientPixels(HWND window, int* width, int* height);

bool winshimWindowExists(HWND window);

// The window made last (it may have been destroyed since), or null.
HWND winshimNewestWindow();

// What the display has sent of windows' pictures since it was opened: image
// requests, the pixels in them, and how many of the requests went through
// shared memory. All zero without a display.
struct WinshimDisplayTraffic {
  long long images = 0;
  long long pixels = 0;
  long long sharedImages = 0;
};
WinshimDisplayTraffic winshimDisplayTraffic();

// The X window that shows a window; 0 without a display or once it is gone.
unsigned long winshimXWindow(HWND window);

// Waits until the X server has carried out every request the shim sent; the
// events they caused, and those other clients caused before, are then queued
// for the next GetMessageA.
void winshimSyncDisplay();

// Files dropped on the window as the display reports them (paths in UTF-8,
// or URIs that name no local file): WM_DROPFILES is queued when the window
// takes files.
void winshimDropFiles(HWND window, const std::vector<std::string>& paths);

// Without a display: what the clipboard offers from now on, each format's
// target name (such as "image/png" or "text/uri-list") with its bytes.
void winshimSetClipboard(std::vector<std::pair<std::string, std::vector<uint8_t>>> contents);
