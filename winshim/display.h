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

#include "display_types.h"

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
