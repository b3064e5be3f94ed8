// The X display: one Xlib connection, one X window per window; keyboard,
// exposure, size, close, destruction and drop events are reported as display
// events for the window side to turn into messages. Key translation
// (x11_keys.cpp), picture sending (x11_pictures.cpp), text rasterising
// (x11_text.cpp) and drops and the clipboard (x11_transfer.cpp) are files of
// their own.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "display.h"
#include "x11_connection.h"

namespace xdisplay {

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

unsigned long pixelFor(const Connection& connection, uint32_t rgb) {
  return channel((rgb >> 16) & 0xFF, connection.visual->red_mask) |
         channel((rgb >> 8) & 0xFF, connection.visual->green_mask) |
         channel(rgb & 0xFF, connection.visual->blue_mask);
}

uint32_t colourOf(const Connection& connection, unsigned long pixel) {
  return channelOf(pixel, connection.visual->red_mask) << 16 |
         channelOf(pixel, connection.visual->green_mask) << 8 |
         channelOf(pixel, connection.visual->blue_mask);
}

}  // namespace xdisplay

using namespace xdisplay;

namespace {

// The connection the error handlers speak of: Xlib calls them with its
// display alone.
Connection* current = nullptr;

const char* programName() {
  return program_invocation_short_name;
}

int onProtocolError(Display* display, XErrorEvent* error) {
  // Requests on a window that another client destroyed fail until its
  // DestroyNotify is read; they would have changed nothing anyway.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  if (current->sharedMemoryOpcode && error->request_code == current->sharedMemoryOpcode) {
    // The server cannot reach our segment (another machine, another IPC
    // namespace): frames go as plain images from now on.
    current->sharedMemoryFailed = true;
    return 0;
  }
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: the X display %s refused a request: %s (request %d.%d)\n",
               programName(), current->name.c_str(), text, error->request_code, error->minor_code);
  return 0;
}

[[noreturn]] void endForLostConnection() {
  std::fprintf(stderr, "%s: lost the connection to the X display %s\n", programName(),
               current->name.c_str());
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
bool translate(Connection& connection, XEvent& event, DisplayEvent& out) {
  out.window = event.xany.window;
  switch (event.type) {
    case KeyPress:
      return keyMessage(connection, event.xkey, true, out);
    case KeyRelease:
      return keyMessage(connection, event.xkey, false, out);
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
      if (event.xclient.message_type != connection.protocols)
        return dropMessage(connection, event.xclient, out);
      out.kind = DisplayEvent::Kind::CLOSE;
      return static_cast<Atom>(event.xclient.data.l[0]) == connection.deleteWindow;
    case DestroyNotify:
      out.kind = DisplayEvent::Kind::DESTROYED;
      out.window = event.xdestroywindow.window;
      return true;
    default:
      return false;
  }
}

}  // namespace

ShimDisplay::ShimDisplay() : state_(new State) {}

ShimDisplay& platformDisplay() {
  static ShimDisplay* display = new ShimDisplay;
  return *display;
}

bool ShimDisplay::open() {
  Connection& connection = *state_;
  if (connection.display) return true;
  connection.display = XOpenDisplay(nullptr);
  if (!connection.display) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
      std::fprintf(stderr, "%s: cannot open an X display: DISPLAY is not set\n", programName());
    } else {
      std::fprintf(stderr, "%s: cannot open the X display %s\n", programName(), name);
    }
    connection.refused = true;
    return false;
  }
  current = &connection;
  connection.name = DisplayString(connection.display);
  XSetErrorHandler(onProtocolError);
  XSetIOErrorHandler(onConnectionLost);
  connection.screen = DefaultScreen(connection.display);
  connection.visual = DefaultVisual(connection.display, connection.screen);
  connection.depth = DefaultDepth(connection.display, connection.screen);
  connection.gc =
      XCreateGC(connection.display, RootWindow(connection.display, connection.screen), 0, nullptr);
  connection.font = XLoadQueryFont(connection.display, "fixed");
  if (connection.font) {
    XSetFont(connection.display, connection.gc, connection.font->fid);
  } else {
    // Without "fixed", text is drawn in the server's default font.
    connection.font = XQueryFont(connection.display, XGContextFromGC(connection.gc));
  }
  connection.protocols = XInternAtom(connection.display, "WM_PROTOCOLS", False);
  connection.deleteWindow = XInternAtom(connection.display, "WM_DELETE_WINDOW", False);
  // A held key then repeats key presses alone, as Windows repeats key-downs.
  XkbSetDetectableAutoRepeat(connection.display, True, nullptr);
  int event = 0, error = 0;
  connection.sharedMemory = XShmQueryExtension(connection.display) &&
                            XQueryExtension(connection.display, "MIT-SHM",
                                            &connection.sharedMemoryOpcode, &event, &error);
  return true;
}

unsigned long ShimDisplay::createWindow(int left, int top, int width, int height,
                                        const std::string& title, const std::string& className) {
  Connection& connection = *state_;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(connection.display, connection.screen);
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask;
  Window xWindow = XCreateWindow(
      connection.display, RootWindow(connection.display, connection.screen), left, top,
      static_cast<unsigned>(width), static_cast<unsigned>(height), 0, connection.depth, InputOutput,
      connection.visual, CWBackPixel | CWEventMask, &attributes);
  if (!xWindow) return 0;
  XStoreName(connection.display, xWindow, title.c_str());
  XClassHint classHint{};
  std::string name = className;
  classHint.res_name = name.data();
  classHint.res_class = name.data();
  XSetClassHint(connection.display, xWindow, &classHint);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(connection.display, xWindow, &hints);
  XSetWMProtocols(connection.display, xWindow, &connection.deleteWindow, 1);
  return xWindow;
}

void ShimDisplay::show(unsigned long xWindow) {
  Connection& connection = *state_;
  XMapRaised(connection.display, xWindow);
  XFlush(connection.display);
}

void ShimDisplay::moveResize(unsigned long xWindow, int left, int top, int width, int height) {
  Connection& connection = *state_;
  // Ask the window manager to keep the position the program chose.
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = left;
  hints.y = top;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(connection.display, xWindow, &hints);
  XMoveResizeWindow(connection.display, xWindow, left, top, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
}

void ShimDisplay::destroy(unsigned long xWindow) {
  Connection& connection = *state_;
  if (!connection.display || !xWindow) return;
  forgetPicture(connection, xWindow);
  connection.transfer.dropTargets.erase(xWindow);
  XDestroyWindow(connection.display, xWindow);
  XFlush(connection.display);
}

std::vector<DisplayEvent> ShimDisplay::pump(int timeoutMs) {
  Connection& connection = *state_;
  XFlush(connection.display);
  if (timeoutMs != 0 && !XPending(connection.display)) {
    pollfd fd{ConnectionNumber(connection.display), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
  }
  std::vector<DisplayEvent> events;
  while (XPending(connection.display)) {
    XEvent event;
    XNextEvent(connection.display, &event);
    notePictureEvent(connection, event);
    DisplayEvent translated;
    if (translate(connection, event, translated)) events.push_back(translated);
  }
  return events;
}

DisplayTraffic ShimDisplay::traffic() const {
  return state_->traffic;
}

bool ShimDisplay::refused() const {
  return state_->refused;
}

void ShimDisplay::sync() {
  if (state_->display) XSync(state_->display, False);
}
