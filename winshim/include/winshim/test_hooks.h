// Hooks for unit tests of code that runs on winshim: a mode without any X
// display, a record of the calls the shim receives, and ways to inject what
// the window system would otherwise deliver.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ShimCall {
  std::string function;
  std::vector<long long> args;  // handles as their pointer values
  std::string text;             // text arguments (window title, DrawTextA text, ...)
};

// Work without a display from now on: windows exist only in memory, painting
// goes to an in-memory picture of each client area.
void winshimUseHeadless();

// Forget every window, class, timer, queued message and recorded call.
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

// The window made last, or null.
HWND winshimNewestWindow();

inline long long handleValue(const void* handle) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(handle));
}
