// The display side of the shim: one Xlib connection and one X window per
// window. It knows nothing of the shim's windows or handles: callers pass X
// window ids and pixels, and turn the events it reports into messages.
#pragma once

#include <winshim/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One display event that concerns a window, in the order the display sent it.
struct DisplayEvent {
  enum class Kind { INPUT, EXPOSE, RESIZE, CLOSE };
  Kind kind = Kind::INPUT;
  unsigned long xWindow = 0;
  UINT message = 0;  // INPUT: the key message, with its wParam and lParam
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  RECT area = {0, 0, 0, 0};   // EXPOSE: the part to repaint
  int width = 0, height = 0;  // RESIZE: the new client size
};

bool openDisplay();
// A new, unmapped X window; 0 when the display refuses one.
unsigned long createXWindow(int x, int y, int width, int height, const std::string& title,
                            const std::string& className);
void showXWindow(unsigned long xWindow);
void moveResizeXWindow(unsigned long xWindow, int x, int y, int width, int height);
void destroyXWindow(unsigned long xWindow);
// Copies `rect` of a client picture (0x00RRGGBB, `stride` pixels a row) to
// the same place in the X window.
void putSurface(unsigned long xWindow, const uint32_t* pixels, int stride, RECT rect);
void fillXRect(unsigned long xWindow, RECT rect, uint32_t colour);
// Draws one line of text, black on opaque white, clipped to `clip`; returns
// the line height.
int drawXText(unsigned long xWindow, const char* text, int length, int x, int y, RECT clip);
// The display events that are pending; waits up to timeoutMs (-1: for ever)
// when none are.
std::vector<DisplayEvent> pumpXEvents(int timeoutMs);
void flushX();
void closeDisplay();
