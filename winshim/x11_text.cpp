// Text rasterising of the X display: a line drawn by the server in its
// "fixed" font and read back as pixels, kept for the next call.
#include <algorithm>
#include <climits>

#include "x11_connection.h"
#include "x11_display.h"

using namespace xdisplay;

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

int textWidth(const std::string& text) {
  if (!x.display || !x.font) return 0;
  const int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  return std::min(XTextWidth(x.font, text.data(), length), 32767);
}
