// Picture sending of the X display: each X window's picture as the rows
// that changed since the last frame (or that the server lost), through a
// shared memory image where the server can attach one, else as plain image
// requests.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "display.h"
#include "x11_connection.h"

using namespace xdisplay;

namespace {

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

void releaseSharedImage(Connection& connection, ShownPicture& picture) {
  if (!picture.shared) return;
  XShmDetach(connection.display, &picture.segment);
  shmdt(picture.segment.shmaddr);
  picture.shared->data = nullptr;  // the segment's, not the image's to free
  XDestroyImage(picture.shared);
  picture.shared = nullptr;
  picture.segment = XShmSegmentInfo{};
}

void turnOffSharedMemory(Connection& connection) {
  connection.sharedMemory = false;
  for (auto& [xWindow, picture] : connection.pictures) releaseSharedImage(connection, picture);
}

// A shared memory image of the picture's size, attached by the server; false
// (and shared memory turned off) when the server cannot attach one.
bool attachSharedImage(Connection& connection, ShownPicture& picture) {
  // The image keeps a pointer to the segment's record: it lives in the
  // picture, which stays where it is in the map.
  XShmSegmentInfo& segment = picture.segment;
  segment = XShmSegmentInfo{};
  XImage* image =
      XShmCreateImage(connection.display, connection.visual,
                      static_cast<unsigned>(connection.depth), ZPixmap, nullptr, &segment,
                      static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
  if (!image) {
    connection.sharedMemory = false;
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
    connection.sharedMemoryFailed = false;
    attached = XShmAttach(connection.display, &segment) != 0;
    // The server reports a failed attach as an error; wait for its answer.
    XSync(connection.display, False);
    attached = attached && !connection.sharedMemoryFailed;
  }
  // Marked for removal at once, the segment lives while the server or this
  // process is attached to it, and goes when both are, however they end.
  if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (address != reinterpret_cast<void*>(-1)) shmdt(address);
    image->data = nullptr;
    XDestroyImage(image);
    segment = XShmSegmentInfo{};
    connection.sharedMemory = false;
    return false;
  }
  picture.shared = image;
  return true;
}

bool directLayout(const Connection& connection, const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         connection.visual->red_mask == 0xFF0000 && connection.visual->green_mask == 0xFF00 &&
         connection.visual->blue_mask == 0xFF;
}

// Writes `rect` of the picture `rows` (`stride` pixels a row) into the image
// at (left, top).
void writeImage(const Connection& connection, XImage* image, int left, int top,
                const uint32_t* rows, int stride, RECT rect) {
  bool direct = directLayout(connection, image);
  int width = rect.right - rect.left;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint32_t* row = rows + static_cast<size_t>(y) * stride + rect.left;
    int imageY = top + (y - rect.top);
    if (direct) {
      std::memcpy(image->data + static_cast<size_t>(imageY) * image->bytes_per_line +
                      static_cast<size_t>(left) * 4,
                  row, static_cast<size_t>(width) * 4);
    } else {
      for (int i = 0; i < width; ++i)
        XPutPixel(image, left + i, imageY, pixelFor(connection, row[i]));
    }
  }
}

void sendPlain(Connection& connection, unsigned long xWindow, const ShownPicture& picture,
               RECT band) {
  unsigned width = static_cast<unsigned>(band.right - band.left);
  unsigned height = static_cast<unsigned>(band.bottom - band.top);
  XImage* image =
      XCreateImage(connection.display, connection.visual, static_cast<unsigned>(connection.depth),
                   ZPixmap, 0, nullptr, width, height, 32, 0);
  if (!image) return;
  std::vector<char> data(static_cast<size_t>(image->bytes_per_line) * height);
  image->data = data.data();
  writeImage(connection, image, 0, 0, picture.shown.data(), picture.width, band);
  XPutImage(connection.display, xWindow, connection.gc, image, 0, 0, band.left, band.top, width,
            height);
  image->data = nullptr;
  XDestroyImage(image);
  ++connection.traffic.images;
  connection.traffic.pixels += static_cast<long long>(width) * height;
}

// Sends the bands of `shown`, through the shared image when there is one.
void sendBands(Connection& connection, unsigned long xWindow, ShownPicture& picture,
               const std::vector<RECT>& bands) {
  if (connection.sharedMemory && (picture.shared || attachSharedImage(connection, picture))) {
    long long images = 0, pixels = 0;
    connection.sharedMemoryFailed = false;
    for (const RECT& band : bands) {
      unsigned width = static_cast<unsigned>(band.right - band.left);
      unsigned height = static_cast<unsigned>(band.bottom - band.top);
      writeImage(connection, picture.shared, band.left, band.top, picture.shown.data(),
                 picture.width, band);
      XShmPutImage(connection.display, xWindow, connection.gc, picture.shared, band.left, band.top,
                   band.left, band.top, width, height, False);
      ++images;
      pixels += static_cast<long long>(width) * height;
    }
    // The server reads the segment when it carries the requests out: the
    // next frame may be written into it only once it has.
    XSync(connection.display, False);
    if (!connection.sharedMemoryFailed) {
      connection.traffic.images += images;
      connection.traffic.pixels += pixels;
      connection.traffic.sharedImages += images;
      return;
    }
    turnOffSharedMemory(connection);
  }
  for (const RECT& band : bands) sendPlain(connection, xWindow, picture, band);
  XFlush(connection.display);
}

}  // namespace

namespace xdisplay {

void forgetPicture(Connection& connection, unsigned long xWindow) {
  auto it = connection.pictures.find(xWindow);
  if (it == connection.pictures.end()) return;
  releaseSharedImage(connection, it->second);
  connection.pictures.erase(it);
}

void notePictureEvent(Connection& connection, const XEvent& event) {
  if (event.type == DestroyNotify) {
    forgetPicture(connection, event.xdestroywindow.window);
    return;
  }
  if (event.type != Expose) return;
  auto it = connection.pictures.find(event.xexpose.window);
  if (it == connection.pictures.end()) return;  // nothing sent yet: all of it goes
  ShownPicture& picture = it->second;
  RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
            event.xexpose.y + event.xexpose.height};
  picture.lost = picture.hasLost ? unite(picture.lost, area) : area;
  picture.hasLost = true;
}

}  // namespace xdisplay

void ShimDisplay::present(unsigned long xWindow, const uint32_t* pixels, int width, int height,
                          RECT changed) {
  Connection& connection = *state_;
  if (!connection.display || !xWindow || width <= 0 || height <= 0) return;
  ShownPicture& picture = connection.pictures[xWindow];
  if (picture.width != width || picture.height != height) {
    // A new size: the server has thrown the old contents away.
    releaseSharedImage(connection, picture);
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
  if (!bands.empty()) sendBands(connection, xWindow, picture, bands);
}
