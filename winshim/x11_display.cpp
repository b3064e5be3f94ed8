// The display side of the shim: one Xlib connection, one X window per
// window; keyboard, exposure, size, close and destruction events are reported
// as display events for the window side to turn into messages. Pictures are
// sent as the rows that changed since the last frame, through shared memory
// where the server can attach it.
#include "x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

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

struct Connection {
  Display* display = nullptr;
  std::string name;  // as the display calls itself, for messages
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  bool fontLoaded = false;  // loaded by name, so freed with the connection
  Atom protocols = 0;
  Atom deleteWindow = 0;
  std::set<unsigned int> keysDown;  // keycodes, for the repeat bit
  // Shared memory: usable until an attach or a put through it fails.
  bool sharedMemory = false;
  int sharedMemoryOpcode = 0;
  bool sharedMemoryFailed = false;  // set by the error handler
  std::map<unsigned long, ShownPicture> pictures;
  std::map<std::string, TextPixels> texts;
  DisplayTraffic traffic;
};

Connection x;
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

unsigned long pixelFor(uint32_t rgb) {
  return channel((rgb >> 16) & 0xFF, x.visual->red_mask) |
         channel((rgb >> 8) & 0xFF, x.visual->green_mask) |
         channel(rgb & 0xFF, x.visual->blue_mask);
}

uint32_t colourOf(unsigned long pixel) {
  return channelOf(pixel, x.visual->red_mask) << 16 | channelOf(pixel, x.visual->green_mask) << 8 |
         channelOf(pixel, x.visual->blue_mask);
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
    case DestroyNotify:
      out.kind = DisplayEvent::Kind::DESTROYED;
      out.xWindow = event.xdestroywindow.window;
      return true;
    default:
      return false;
  }
}

bool isEmptyRect(RECT r) {
  return r.left >= r.right || r.top >= r.bottom;
}

RECT clipRect(RECT r, int width, int height) {
  return RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
              std::min(r.bottom, height)};
}

RECT unite(RECT a, RECT b) {
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void releaseSharedImage(ShownPicture& picture) {
  if (!picture.shared) return;
  XShmDetach(x.display, &picture.segment);
  shmdt(picture.segment.shmaddr);
  picture.shared->data = nullptr;  // the segment's, not the image's to free
  XDestroyImage(picture.shared);
  picture.shared = nullptr;
  picture.segment = XShmSegmentInfo{};
}

void turnOffSharedMemory() {
  x.sharedMemory = false;
  for (auto& [xWindow, picture] : x.pictures) releaseSharedImage(picture);
}

// A shared memory image of the picture's size, attached by the server; false
// (and shared memory turned off) when the server cannot attach one.
bool attachSharedImage(ShownPicture& picture) {
  // The image keeps a pointer to the segment's record: it lives in the
  // picture, which stays where it is in the map.
  XShmSegmentInfo& segment = picture.segment;
  segment = XShmSegmentInfo{};
  XImage* image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap,
                                  nullptr, &segment, static_cast<unsigned>(picture.width),
                                  static_cast<unsigned>(picture.height));
  if (!image) {
    x.sharedMemory = false;
    return false;
  }
  size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* address =
      segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment.shmid, nullptr, 0);
  bool attached = false;
  if (address != reinterpret_cast<void*>(-1)) {
    segment.shmaddr = image->data = static_cast<char*>(address);
    segment.readOnly = False;
    x.sharedMemoryFailed = false;
    attached = XShmAttach(x.display, &segment) != 0;
    // The server reports a failed attach as an error; wait for its answer.
    XSync(x.display, False);
    attached = attached && !x.sharedMemoryFailed;
  }
  // Marked for removal at once, the segment lives while the server or this
  // process is attached to it, and goes when both are, however they end.
  if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (address != reinterpret_cast<void*>(-1)) shmdt(address);
    image->data = nullptr;
    XDestroyImage(image);
    segment = XShmSegmentInfo{};
    x.sharedMemory = false;
    return false;
  }
  picture.shared = image;
  return true;
}

bool directLayout(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         x.visual->red_mask == 0xFF0000 && x.visual->green_mask == 0xFF00 &&
         x.visual->blue_mask == 0xFF;
}

// Writes `rect` of the picture `rows` (`stride` pixels a row) into the image
// at (left, top).
void writeImage(XImage* image, int left, int top, const uint32_t* rows, int stride, RECT rect) {
  bool direct = directLayout(image);
  int width = rect.right - rect.left;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint32_t* row = rows + static_cast<size_t>(y) * stride + rect.left;
    int imageY = top + (y - rect.top);
    if (direct) {
      std::memcpy(image->data + static_cast<size_t>(imageY) * image->bytes_per_line +
                      static_cast<size_t>(left) * 4,
                  row, static_cast<size_t>(width) * 4);
    } else {
      for (int i = 0; i < width; ++i) XPutPixel(image, left + i, imageY, pixelFor(row[i]));
    }
  }
}

void sendPlain(unsigned long xWindow, const ShownPicture& picture, RECT band) {
  unsigned width = static_cast<unsigned>(band.right - band.left);
  unsigned height = static_cast<unsigned>(band.bottom - band.top);
  XImage* image = XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0,
                               nullptr, width, height, 32, 0);
  if (!image) return;
  std::vector<char> data(static_cast<size_t>(image->bytes_per_line) * height);
  image->data = data.data();
  writeImage(image, 0, 0, picture.shown.data(), picture.width, band);
  XPutImage(x.display, xWindow, x.gc, image, 0, 0, band.left, band.top, width, height);
  image->data = nullptr;
  XDestroyImage(image);
  ++x.traffic.images;
  x.traffic.pixels += static_cast<long long>(width) * height;
}

// Sends the bands of `shown`, through the shared image when there is one.
void sendBands(unsigned long xWindow, ShownPicture& picture, const std::vector<RECT>& bands) {
  if (x.sharedMemory && (picture.shared || attachSharedImage(picture))) {
    long long images = 0, pixels = 0;
    x.sharedMemoryFailed = false;
    for (const RECT& band : bands) {
      unsigned width = static_cast<unsigned>(band.right - band.left);
      unsigned height = static_cast<unsigned>(band.bottom - band.top);
      writeImage(picture.shared, band.left, band.top, picture.shown.data(), picture.width, band);
      XShmPutImage(x.display, xWindow, x.gc, picture.shared, band.left, band.top, band.left,
                   band.top, width, height, False);
      ++images;
      pixels += static_cast<long long>(width) * height;
    }
    // The server reads the segment when it carries the requests out: the
    // next frame may be written into it only once it has.
    XSync(x.display, False);
    if (!x.sharedMemoryFailed) {
      x.traffic.images += images;
      x.traffic.pixels += pixels;
      x.traffic.sharedImages += images;
      return;
    }
    turnOffSharedMemory();
  }
  for (const RECT& band : bands) sendPlain(xWindow, picture, band);
  XFlush(x.display);
}

void forgetPicture(unsigned long xWindow) {
  auto it = x.pictures.find(xWindow);
  if (it == x.pictures.end()) return;
  releaseSharedImage(it->second);
  x.pictures.erase(it);
}

// Records what an event tells of the window's pixels on the server.
void notePictureEvent(const XEvent& event) {
  if (event.type == DestroyNotify) {
    forgetPicture(event.xdestroywindow.window);
    return;
  }
  if (event.type != Expose) return;
  auto it = x.pictures.find(event.xexpose.window);
  if (it == x.pictures.end()) return;  // nothing sent yet: all of it goes
  ShownPicture& picture = it->second;
  RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
            event.xexpose.y + event.xexpose.height};
  picture.lost = picture.hasLost ? unite(picture.lost, area) : area;
  picture.hasLost = true;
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
  x.fontLoaded = x.font != nullptr;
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

void presentXWindow(unsigned long xWindow, const uint32_t* pixels, int width, int height,
                    RECT changed) {
  if (!x.display || !xWindow || width <= 0 || height <= 0) return;
  ShownPicture& picture = x.pictures[xWindow];
  if (picture.width != width || picture.height != height) {
    // A new size: the server has thrown the old contents away.
    releaseSharedImage(picture);
    picture.width = width;
    picture.height = height;
    picture.shown.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    picture.lost = RECT{0, 0, width, height};
    picture.hasLost = true;
  }
  RECT lost = picture.hasLost ? clipRect(picture.lost, width, height) : RECT{0, 0, 0, 0};
  picture.hasLost = false;
  changed = clipRect(changed, width, height);
  RECT rows = unite(isEmptyRect(lost) ? RECT{0, 0, 0, 0} : lost,
                    isEmptyRect(changed) ? RECT{0, 0, 0, 0} : changed);
  if (isEmptyRect(rows)) return;

  // Each row's part to send: the lost part, and the changed pixels from the
  // first to the last that differ from what was sent. Neighbouring rows with
  // something to send make one band.
  std::vector<RECT> bands;
  bool inBand = false;
  for (int y = rows.top; y < rows.bottom; ++y) {
    int left = INT_MAX, right = INT_MIN;
    if (y >= lost.top && y < lost.bottom) {
      left = lost.left;
      right = lost.right;
    }
    const uint32_t* now = pixels + static_cast<size_t>(y) * width;
    uint32_t* was = picture.shown.data() + static_cast<size_t>(y) * width;
    if (y >= changed.top && y < changed.bottom) {
      int a = changed.left, b = changed.right;
      if (std::memcmp(now + a, was + a, static_cast<size_t>(b - a) * 4) != 0) {
        while (now[a] == was[a]) ++a;
        while (now[b - 1] == was[b - 1]) --b;
        left = std::min(left, a);
        right = std::max(right, b);
      }
    }
    if (left < right) {
      std::memcpy(was + left, now + left, static_cast<size_t>(right - left) * 4);
      if (inBand) {
        RECT& band = bands.back();
        band.left = std::min<LONG>(band.left, left);
        band.right = std::max<LONG>(band.right, right);
        band.bottom = y + 1;
      } else {
        bands.push_back(RECT{left, y, right, y + 1});
        inBand = true;
      }
    } else {
      inBand = false;
    }
  }
  if (!bands.empty()) sendBands(xWindow, picture, bands);
}

const TextPixels& textPixels(const std::string& text) {
  auto found = x.texts.find(text);
  if (found != x.texts.end()) return found->second;
  // The lines a program shows are few; a program that shows ever new ones
  // starts the collection afresh now and then.
  if (x.texts.size() >= 256) x.texts.clear();
  TextPixels& line = x.texts[text];
  if (!x.display || !x.font) return line;
  int ascent = x.font->ascent, descent = x.font->descent;
  int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  int width = std::min(XTextWidth(x.font, text.data(), length), 32767);
  line.height = ascent + descent;
  if (width <= 0 || line.height <= 0) return line;
  // Drawn by the server into a pixmap and read back once: an image string
  // paints its own background, opaque white behind black.
  Pixmap pixmap =
      XCreatePixmap(x.display, RootWindow(x.display, x.screen), static_cast<unsigned>(width),
                    static_cast<unsigned>(line.height), static_cast<unsigned>(x.depth));
  XSetForeground(x.display, x.gc, pixelFor(0x000000));
  XSetBackground(x.display, x.gc, pixelFor(0xFFFFFF));
  for (int done = 0; done < length; done += 255) {
    int part = std::min(255, length - done);
    int offset = XTextWidth(x.font, text.data(), done);
    if (offset >= width) break;
    XDrawImageString(x.display, pixmap, x.gc, offset, ascent, text.data() + done, part);
  }
  XImage* image = XGetImage(x.display, pixmap, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(line.height), AllPlanes, ZPixmap);
  XFreePixmap(x.display, pixmap);
  if (!image) return line;
  line.width = width;
  line.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(line.height));
  for (int y = 0; y < line.height; ++y) {
    for (int i = 0; i < width; ++i) {
      line.pixels[static_cast<size_t>(y) * width + i] = colourOf(XGetPixel(image, i, y));
    }
  }
  XDestroyImage(image);
  return line;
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

void closeDisplay() {
  if (!x.display) return;
  for (auto& [xWindow, picture] : x.pictures) releaseSharedImage(picture);
  if (x.font && x.fontLoaded) {
    XFreeFont(x.display, x.font);
  } else if (x.font) {
    XFreeFontInfo(nullptr, x.font, 1);
  }
  XFreeGC(x.display, x.gc);
  XCloseDisplay(x.display);
  x = Connection{};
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
