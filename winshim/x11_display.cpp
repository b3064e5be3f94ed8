// The display side of the shim: one Xlib connection, one X window per
// window; keyboard, exposure, size, close and destruction events are reported
// as display events for the window side to turn into messages. Key
// translation (x11_keys.cpp), picture sending (x11_pictures.cpp) and text
// rasterising (x11_text.cpp) are files of their own.
#include "x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "x11_connection.h"

namespace xdisplay {

Connection x;

namespace {

unsigned long channel(uint32_t value, unsigned long mask) {
  // Scale an 8-bit channel into the visual's mask.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while ((mask >> (shift + bits)) & 1) ++bits;
  unsigned long v = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
  return (v << shift) & mask;
}

// The 8-bit value of one of the visual's channels in a pixel.
uint32_t channelOf(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while ((mask >> (shift + bits)) & 1) ++bits;
  unsigned long v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<uint32_t>(v >> (bits - 8));
  return static_cast<uint32_t>(v * 255 / ((1ul << bits) - 1));
}

}  // namespace

unsigned long pixelFor(uint32_t rgb) {
  return channel((rgb >> 16) & 0xFF, x.visual->red_mask) |
         channel((rgb >> 8) & 0xFF, x.visual->green_mask) |
         channel(rgb & 0xFF, x.visual->blue_mask);
}

uint32_t colourOf(unsigned long pixel) {
  return channelOf(pixel, x.visual->red_mask) << 16 | channelOf(pixel, x.visual->green_mask) << 8 |
         channelOf(pixel, x.visual->blue_mask);
}

}  // namespace xdisplay

using namespace xdisplay;

namespace {

bool refused = false;

const char* programName() {
  return program_invocation_short_name;
}

int onProtocolError(Display* display, XErrorEvent* error) {
  // Requests on a window that another client destroyed fail until its
  // DestroyNotify is read; they would have changed nothing anyway.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  if (x.sharedMemoryOpcode && error->request_code == x.sharedMemoryOpcode) {
    // The server cannot reach our segment (another machine, another IPC
    // namespace): frames go as plain images from now on.
    x.sharedMemoryFailed = true;
    return 0;
  }
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: the X display %s refused a request: %s (request %d.%d)\n",
               programName(), x.name.c_str(), text, error->request_code, error->minor_code);
  return 0;
}

[[noreturn]] void endForLostConnection() {
  std::fprintf(stderr, "%s: lost the connection to the X display %s\n", programName(),
               x.name.c_str());
  std::fflush(stderr);
  // Xlib can do nothing more on this connection, and the window thread is
  // inside one of its calls: the process ends here, without the destructors
  // of objects that training threads may still be using.
  std::_Exit(1);
}

int onConnectionLost(Display*) {
  endForLostConnection();
}

// The display event of an X event; false for events no window hears of.
bool translate(XEvent& event, DisplayEvent& out) {
  out.xWindow = event.xany.window;
  switch (event.type) {
    case KeyPress:
      return keyMessage(event.xkey, true, out);
    case KeyRelease:
      return keyMessage(event.xkey, false, out);
    case Expose:
      out.kind = DisplayEvent::Kind::EXPOSE;
      out.area = RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                      event.xexpose.y + event.xexpose.height};
      return true;
    case ConfigureNotify:
      out.kind = DisplayEvent::Kind::RESIZE;
      out.width = event.xconfigure.width;
      out.height = event.xconfigure.height;
      return true;
    case ClientMessage:
      out.kind = DisplayEvent::Kind::CLOSE;
      return event.xclient.message_type == x.protocols &&
             static_cast<Atom>(event.xclient.data.l[0]) == x.deleteWindow;
    case DestroyNotify:
      out.kind = DisplayEvent::Kind::DESTROYED;
      out.xWindow = event.xdestroywindow.window;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool openDisplay() {
  if (x.display) return true;
  x.display = XOpenDisplay(nullptr);
  if (!x.display) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      std::fprintf(stderr, "%s: cannot open an X display: DISPLAY is not set\n", programName());
    } else {
      std::fprintf(stderr, "%s: cannot open the X display %s\n", programName(), name);
    }
    refused = true;
    return false;
  }
  x.name = DisplayString(x.display);
  XSetErrorHandler(onProtocolError);
  XSetIOErrorHandler(onConnectionLost);
  x.screen = DefaultScreen(x.display);
  x.visual = DefaultVisual(x.display, x.screen);
  x.depth = DefaultDepth(x.display, x.screen);
  x.gc = XCreateGC(x.display, RootWindow(x.display, x.screen), 0, nullptr);
  x.font = XLoadQueryFont(x.display, "fixed");
  if (x.font) {
    XSetFont(x.display, x.gc, x.font->fid);
  } else {
    // Without "fixed", text is drawn in the server's default font.
    x.font = XQueryFont(x.display, XGContextFromGC(x.gc));
  }
  x.protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
  x.deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
  // A held key then repeats key presses alone, as Windows repeats key-downs.
  XkbSetDetectableAutoRepeat(x.display, True, nullptr);
  int event = 0, error = 0;
  x.sharedMemory = XShmQueryExtension(x.display) &&
                   XQueryExtension(x.display, "MIT-SHM", &x.sharedMemoryOpcode, &event, &error);
  return true;
}

unsigned long createXWindow(int left, int top, int width, int height, const std::string& title,
                            const std::string& className) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(x.display, x.screen);
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask;
  Window xWindow =
      XCreateWindow(x.display, RootWindow(x.display, x.screen), left, top,
                    static_cast<unsigned>(width), static_cast<unsigned>(height), 0, x.depth,
                    InputOutput, x.visual, CWBackPixel | CWEventMask, &attributes);
  if (!xWindow) return 0;
  XStoreName(x.display, xWindow, title.c_str());
  XClassHint classHint{};
  std::string name = className;
  classHint.res_name = name.data();
  classHint.res_class = name.data();
  XSetClassHint(x.display, xWindow, &classHint);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(x.display, xWindow, &hints);
  XSetWMProtocols(x.display, xWindow, &x.deleteWindow, 1);
  return xWindow;
}

void showXWindow(unsigned long xWindow) {
  XMapRaised(x.display, xWindow);
  XFlush(x.display);
}

void moveResizeXWindow(unsigned long xWindow, int left, int top, int width, int height) {
  // Ask the window manager to keep the position the program chose.
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = left;
  hints.y = top;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(x.display, xWindow, &hints);
  XMoveResizeWindow(x.display, xWindow, left, top, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
}

void destroyXWindow(unsigned long xWindow) {
  if (!x.display || !xWindow) return;
  forgetPicture(xWindow);
  XDestroyWindow(x.display, xWindow);
  XFlush(x.display);
}

std::vector<DisplayEvent> pumpXEvents(int timeoutMs) {
  XFlush(x.display);
  if (timeoutMs != 0 && !XPending(x.display)) {
    pollfd fd{ConnectionNumber(x.display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
  }
  std::vector<DisplayEvent> events;
  while (XPending(x.display)) {
    XEvent event;
    XNextEvent(x.display, &event);
    notePictureEvent(event);
    DisplayEvent translated;
    if (translate(event, translated)) events.push_back(translated);
  }
  return events;
}

DisplayTraffic displayTraffic() {
  return x.traffic;
}

bool displayRefused() {
  return refused;
}

void syncDisplay() {
  if (x.display) XSync(x.display, False);
}
