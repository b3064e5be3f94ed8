// What the files of the X display share: the connection's state (the
// display's own, one per ShimDisplay) with what it knows of each window's
// picture, the visual's pixel values, and what the connection part asks of
// key translation and picture sending. Only the x11_*.cpp files include it;
// everything else goes through display.h.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display.h"

namespace xdisplay {

// What one X window shows, as far as this connection knows.
struct ShownPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> shown;  // the pixels last sent, 0x00RRGGBB
  bool hasLost = false;         // the server lost `lost` since (exposures)
  RECT lost = {0, 0, 0, 0};
  // A shared memory image of the window's size that frames are written into;
  // null while none is attached.
  XImage* shared = nullptr;
  XShmSegmentInfo segment{};
};

// What drops and clipboard reads need (x11_transfer.cpp): atoms named once,
// the unseen window that receives what other clients send us, the windows
// that take drops, and the drag now over one of them.
struct Transfer {
  bool ready = false;
  Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
       xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0;
  Atom uriList = 0, clipboard = 0, targets = 0, incr = 0, property = 0;
  Window requestor = 0;
  std::set<unsigned long> dropTargets;
  Window dragSource = 0;
  Window dragTarget = 0;
  bool dragOffersList = false;
};

}  // namespace xdisplay

struct ShimDisplay::State {
  Display* display = nullptr;
  std::string name;  // as the display calls itself, for messages
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  Atom protocols = 0;
  Atom deleteWindow = 0;
  std::set<unsigned int> keysDown;  // keycodes, for the repeat bit
  // Shared memory: usable until an attach or a put through it fails.
  bool sharedMemory = false;
  int sharedMemoryOpcode = 0;
  bool sharedMemoryFailed = false;  // set by the error handler
  std::map<unsigned long, xdisplay::ShownPicture> pictures;
  std::map<std::string, TextPixels> texts;
  DisplayTraffic traffic;
  xdisplay::Transfer transfer;
  bool refused = false;  // open found no display it could open
};

namespace xdisplay {

using Connection = ShimDisplay::State;

// The visual's pixel value of a colour 0x00RRGGBB, and back.
unsigned long pixelFor(const Connection& connection, uint32_t rgb);
uint32_t colourOf(const Connection& connection, unsigned long pixel);

// The key message of a key event; false for keys the program cannot see
// (x11_keys.cpp).
bool keyMessage(Connection& connection, XKeyEvent& event, bool down, DisplayEvent& out);

// Records what an event tells of the window's pixels on the server
// (x11_pictures.cpp).
void notePictureEvent(Connection& connection, const XEvent& event);
// Forgets what the X window showed, with its shared image.
void forgetPicture(Connection& connection, unsigned long xWindow);

// Answers a drag-and-drop message sent to one of our windows; true when it
// completed a drop, which `out` then reports (x11_transfer.cpp).
bool dropMessage(Connection& connection, const XClientMessageEvent& message, DisplayEvent& out);

}  // namespace xdisplay
