// The display side of the shim: one Xlib connection and one X window per
// window. It knows nothing of the shim's windows or handles: callers pass X
// window ids and pixels, and turn the events it reports into messages.
//
// What a window shows is sent as pixels only, through presentXWindow: the
// display keeps a copy of what it last sent to each X window and sends only
// the rows that differ from it, or that the server lost (exposures). Frames go
// through shared memory (MIT-SHM) where the server can attach it, else as
// ordinary image requests.
#pragma once

#include <winshim/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One display event that concerns a window, in the order the display sent it.
struct DisplayEvent {
  enum class Kind { INPUT, EXPOSE, RESIZE, CLOSE, DESTROYED };
  Kind kind = Kind::INPUT;
  unsigned long xWindow = 0;
  UINT message = 0;  // INPUT: the key message, with its wParam and lParam
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  RECT area = {0, 0, 0, 0};   // EXPOSE: the part to repaint
  int width = 0, height = 0;  // RESIZE: the new client size
};

// One line of text in the display's font, black on opaque white, as pixels
// 0x00RRGGBB, `width` a row.
struct TextPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// What the display has sent of windows' pictures since the connection opened:
// image requests, pixels in them, and how many of the requests named a shared
// memory segment instead of carrying the pixels.
struct DisplayTraffic {
  long long images = 0;
  long long pixels = 0;
  long long sharedImages = 0;
};

// Opens the connection named by DISPLAY. From then on a lost connection ends
// the process with status 1 after one line on standard error.
bool openDisplay();
// True once openDisplay has failed for want of a display it could open.
bool displayRefused();
// A new, unmapped X window; 0 when the display refuses one.
unsigned long createXWindow(int x, int y, int width, int height, const std::string& title,
                            const std::string& className);
void showXWindow(unsigned long xWindow);
void moveResizeXWindow(unsigned long xWindow, int x, int y, int width, int height);
// Destroys the X window and forgets what it showed.
void destroyXWindow(unsigned long xWindow);
// Makes the X window show the client picture `pixels` (0x00RRGGBB, width x
// height, rows top first). Only pixels inside `changed` may differ from the
// picture of the previous call; rows there that do differ, and whatever the
// server lost since, are sent. An empty `changed` sends only what was lost.
void presentXWindow(unsigned long xWindow, const uint32_t* pixels, int width, int height,
                    RECT changed);
// The pixels of a line of text in the display's font ("fixed"), kept for the
// next call with the same text.
const TextPixels& textPixels(const std::string& text);
// The width in pixels of a line of text in the display's font, as
// textPixels would draw it.
int textWidth(const std::string& text);
// The display events that are pending; waits up to timeoutMs (-1: for ever)
// when none are.
std::vector<DisplayEvent> pumpXEvents(int timeoutMs);

DisplayTraffic displayTraffic();
// Waits until the server has carried out every request sent so far; the
// events they caused are queued by then.
void syncDisplay();
