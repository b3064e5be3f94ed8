// Where the shim's windows appear and where their keys come from: the X
// server on Linux (x11_display.cpp and its parts), the page's canvas in a web
// page (web_display.cpp). A build links one of them. The display knows
// nothing of the shim's windows or handles: callers pass the display's own
// window ids and pixels, and turn the events it reports into messages.
//
// What a window shows is sent as pixels only, through present: the display
// keeps a copy of what it last sent to each of its windows and sends only the
// rows that differ from it, or that it lost (exposures, a new size).
//
// The shim reaches the display through ShimState's pointer, which is the
// platform's display unless a test put one of its own there (the test hooks'
// display in memory, which derives from this one and replaces every call).
#pragma once

#include <winshim/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_types.h"

// The calls a test's display may replace. Not in the web build, which has no
// such test and whose message loop sleeps by unwinding the stack: the unwind
// follows direct calls only, so the display's pump must not be reached
// through a virtual call there.
#ifdef __EMSCRIPTEN__
#define SHIM_REPLACEABLE
#else
#define SHIM_REPLACEABLE virtual
#endif

class ShimDisplay {
 public:
  // What the display keeps: defined by each display for itself.
  struct State;

  ShimDisplay();
  ShimDisplay(const ShimDisplay&) = delete;
  ShimDisplay& operator=(const ShimDisplay&) = delete;
  SHIM_REPLACEABLE ~ShimDisplay() = default;

  // Opens the display (the X one named by DISPLAY). From then on a lost
  // connection ends the process with status 1 after one line on standard
  // error.
  SHIM_REPLACEABLE bool open();
  // True once open has failed for want of a display it could open.
  SHIM_REPLACEABLE bool refused() const;
  // A new, hidden window; 0 when the display refuses one.
  SHIM_REPLACEABLE unsigned long createWindow(int x, int y, int width, int height,
                                              const std::string& title,
                                              const std::string& className);
  SHIM_REPLACEABLE void show(unsigned long window);
  SHIM_REPLACEABLE void moveResize(unsigned long window, int x, int y, int width, int height);
  // Destroys the window and forgets what it showed.
  SHIM_REPLACEABLE void destroy(unsigned long window);
  // Makes the window show the client picture `pixels` (0x00RRGGBB, width x
  // height, rows top first). Only pixels inside `changed` may differ from the
  // picture of the previous call; rows there that do differ, and whatever the
  // display lost since, are sent. An empty `changed` sends only what was lost.
  SHIM_REPLACEABLE void present(unsigned long window, const uint32_t* pixels, int width, int height,
                                RECT changed);
  // The pixels of a line of text in the display's font, kept for the next
  // call with the same text.
  SHIM_REPLACEABLE const TextPixels& textPixels(const std::string& text);
  // The width in pixels of a line of text in the display's font, as
  // textPixels would draw it.
  SHIM_REPLACEABLE int textWidth(const std::string& text);
  // The display events that are pending; waits up to timeoutMs (-1: for
  // ever) when none are.
  SHIM_REPLACEABLE std::vector<DisplayEvent> pump(int timeoutMs);
  SHIM_REPLACEABLE DisplayTraffic traffic() const;
  // Whether files dropped on the window are taken (DROP events) or refused.
  SHIM_REPLACEABLE void acceptDrops(unsigned long window, bool accept);
  // The formats the owner of the desktop's clipboard offers (X targets such
  // as "image/png"); empty when nobody owns it or the owner does not answer
  // in time.
  SHIM_REPLACEABLE std::vector<std::string> clipboardTargets();
  // The clipboard's contents as `target`; false when the owner refuses or
  // does not answer in time. Events that arrive meanwhile stay queued for
  // the next pump.
  SHIM_REPLACEABLE bool readClipboard(const std::string& target, std::vector<uint8_t>& bytes);
  // Waits until the display has carried out every request sent so far; the
  // events they caused are queued by then.
  SHIM_REPLACEABLE void sync();

 private:
  // Made with the display and never freed: the connection stays open, and
  // what it holds reachable, until the process ends.
  State* state_;
};

// The platform's display (the X server's, or the page's canvas), made on the
// first call and never freed.
ShimDisplay& platformDisplay();
