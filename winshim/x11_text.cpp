// Text rasterising of the X display: a line drawn by the server in its
// "fixed" font and read back as pixels, kept for the next call.
#include <algorithm>
#include <climits>

#include "display.h"
#include "x11_connection.h"

using namespace xdisplay;

const TextPixels& ShimDisplay::textPixels(const std::string& text) {
  Connection& connection = *state_;
  auto found = connection.texts.find(text);
  if (found != connection.texts.end()) return found->second;
  // The lines a program shows are few; a program that shows ever new ones
  // starts the collection afresh now and then.
  if (connection.texts.size() >= 256) connection.texts.clear();
  TextPixels& line = connection.texts[text];
  if (!connection.display || !connection.font) return line;
  int ascent = connection.font->ascent, descent = connection.font->descent;
  int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  int width = std::min(XTextWidth(connection.font, text.data(), length), 32767);
  line.height = ascent + descent;
  if (width <= 0 || line.height <= 0) return line;
  // Drawn by the server into a pixmap and read back once: an image string
  // paints its own background, opaque white behind black.
  Pixmap pixmap =
      XCreatePixmap(connection.display, RootWindow(connection.display, connection.screen),
                    static_cast<unsigned>(width), static_cast<unsigned>(line.height),
                    static_cast<unsigned>(connection.depth));
  XSetForeground(connection.display, connection.gc, pixelFor(connection, 0x000000));
  XSetBackground(connection.display, connection.gc, pixelFor(connection, 0xFFFFFF));
  for (int done = 0; done < length; done += 255) {
    int part = std::min(255, length - done);
    int offset = XTextWidth(connection.font, text.data(), done);
    if (offset >= width) break;
    XDrawImageString(connection.display, pixmap, connection.gc, offset, ascent, text.data() + done,
                     part);
  }
  XImage* image = XGetImage(connection.display, pixmap, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(line.height), AllPlanes, ZPixmap);
  XFreePixmap(connection.display, pixmap);
  if (!image) return line;
  line.width = width;
  line.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(line.height));
  for (int y = 0; y < line.height; ++y) {
    for (int i = 0; i < width; ++i) {
      line.pixels[static_cast<size_t>(y) * width + i] =
          colourOf(connection, XGetPixel(image, i, y));
    }
  }
  XDestroyImage(image);
  return line;
}

int ShimDisplay::textWidth(const std::string& text) {
  const Connection& connection = *state_;
  if (!connection.display || !connection.font) return 0;
  const int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  return std::min(XTextWidth(connection.font, text.data(), length), 32767);
}
