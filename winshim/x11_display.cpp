// The display side of the shim: one Xlib connection, one X window per
// window; keyboard, exposure, size and close events are reported as
// display events for the window side to turn into messages.
#include "x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  Atom protocols = 0;
  Atom deleteWindow = 0;
  std::set<unsigned int> keysDown;  // keycodes, for the repeat bit
};

Connection x;

int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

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

unsigned long pixelFor(uint32_t rgb) {
  return channel((rgb >> 16) & 0xFF, x.visual->red_mask) |
         channel((rgb >> 8) & 0xFF, x.visual->green_mask) |
         channel(rgb & 0xFF, x.visual->blue_mask);
}

// Windows virtual-key code of a key, 0 for keys the program cannot see.
int virtualKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return VK_F1 + static_cast<int>(sym - XK_F1);
  switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_space:
      return VK_SPACE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_Delete:
      return VK_DELETE;
    case XK_Left:
      return VK_LEFT;
    case XK_Up:
      return VK_UP;
    case XK_Right:
      return VK_RIGHT;
    case XK_Down:
      return VK_DOWN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
      return VK_MENU;
    default:
      return 0;
  }
}

// The key message of a key event; false for keys the program cannot see.
bool keyMessage(XKeyEvent& event, bool down, DisplayEvent& out) {
  int vk = virtualKey(XLookupKeysym(&event, 0));
  if (!vk) return false;
  bool wasDown = x.keysDown.count(event.keycode) != 0;
  if (down) {
    x.keysDown.insert(event.keycode);
  } else {
    x.keysDown.erase(event.keycode);
  }
  // lParam: repeat count 1, scan code, previous key state, transition state.
  LPARAM lParam = 1 | (static_cast<LPARAM>((event.keycode - 8) & 0xFF) << 16);
  if (wasDown) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  bool system = vk == VK_MENU || vk == VK_F1 + 9;  // Alt and F10 are system keys
  out.kind = DisplayEvent::Kind::INPUT;
  out.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  out.wParam = static_cast<WPARAM>(vk);
  out.lParam = lParam;
  return true;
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
    std::fprintf(stderr, "winshim: cannot open X display \"%s\"\n", name ? name : "");
    return false;
  }
  XSetErrorHandler(ignoreErrors);
  x.screen = DefaultScreen(x.display);
  x.visual = DefaultVisual(x.display, x.screen);
  x.depth = DefaultDepth(x.display, x.screen);
  x.gc = XCreateGC(x.display, RootWindow(x.display, x.screen), 0, nullptr);
  x.font = XLoadQueryFont(x.display, "fixed");
  if (x.font) XSetFont(x.display, x.gc, x.font->fid);
  x.protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
  x.deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
  // A held key then repeats key presses alone, as Windows repeats key-downs.
  XkbSetDetectableAutoRepeat(x.display, True, nullptr);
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
  XDestroyWindow(x.display, xWindow);
  XFlush(x.display);
}

void putSurface(unsigned long xWindow, const uint32_t* pixels, int stride, RECT rect) {
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  XImage* image =
      XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) return;
  std::vector<char> data(static_cast<size_t>(image->bytes_per_line) * height);
  image->data = data.data();
  bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                x.visual->red_mask == 0xFF0000 && x.visual->green_mask == 0xFF00 &&
                x.visual->blue_mask == 0xFF;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(rect.top + y) * stride + rect.left;
    if (direct) {
      std::memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line, row,
                  static_cast<size_t>(width) * 4);
    } else {
      for (int i = 0; i < width; ++i) XPutPixel(image, i, y, pixelFor(row[i]));
    }
  }
  XPutImage(x.display, xWindow, x.gc, image, 0, 0, rect.left, rect.top,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;
  XDestroyImage(image);
}

void fillXRect(unsigned long xWindow, RECT rect, uint32_t colour) {
  XSetForeground(x.display, x.gc, pixelFor(colour));
  XFillRectangle(x.display, xWindow, x.gc, rect.left, rect.top,
                 static_cast<unsigned>(rect.right - rect.left),
                 static_cast<unsigned>(rect.bottom - rect.top));
}

int drawXText(unsigned long xWindow, const char* text, int length, int left, int top, RECT clip) {
  int ascent = x.font ? x.font->ascent : 10;
  int descent = x.font ? x.font->descent : 3;
  XRectangle r{static_cast<short>(clip.left), static_cast<short>(clip.top),
               static_cast<unsigned short>(clip.right - clip.left),
               static_cast<unsigned short>(clip.bottom - clip.top)};
  XSetClipRectangles(x.display, x.gc, 0, 0, &r, 1, Unsorted);
  XSetForeground(x.display, x.gc, pixelFor(0x000000));
  XSetBackground(x.display, x.gc, pixelFor(0xFFFFFF));
  // An image string paints its own background: opaque white behind black.
  for (int done = 0; done < length; done += 255) {
    int part = std::min(255, length - done);
    int offset = x.font ? XTextWidth(x.font, text, done) : done * 6;
    XDrawImageString(x.display, xWindow, x.gc, left + offset, top + ascent, text + done, part);
  }
  XSetClipMask(x.display, x.gc, None);
  return ascent + descent;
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
    DisplayEvent translated;
    if (translate(event, translated)) events.push_back(translated);
  }
  return events;
}

void flushX() {
  if (x.display) XFlush(x.display);
}

void closeDisplay() {
  if (!x.display) return;
  if (x.font) XFreeFont(x.display, x.font);
  XFreeGC(x.display, x.gc);
  XCloseDisplay(x.display);
  x = Connection{};
}
