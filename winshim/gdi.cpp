// Device contexts, bitmaps, brushes, painting and text. Every drawing lands
// in the window's in-memory client picture and, with a display, on screen.
#include <algorithm>
#include <cstring>

#include "shim_state.h"

namespace {

ShimGdiObject makeBrush(uint32_t colour) {
  ShimGdiObject brush;
  brush.kind = ShimGdiObject::Kind::BRUSH;
  brush.stock = true;
  brush.colour = colour;
  return brush;
}

ShimGdiObject STOCK_BRUSHES[] = {makeBrush(0xFFFFFF), makeBrush(0xC0C0C0), makeBrush(0x808080),
                                 makeBrush(0x404040), makeBrush(0x000000)};

// What a fresh memory context holds: a one-pixel bitmap.
ShimGdiObject& defaultBitmap() {
  static ShimGdiObject bitmap = [] {
    ShimGdiObject b;
    b.stock = true;
    b.width = b.height = 1;
    b.pixels.assign(1, 0);
    return b;
  }();
  return bitmap;
}

std::vector<std::unique_ptr<ShimGdiObject>>& objects() {
  static std::vector<std::unique_ptr<ShimGdiObject>> all;
  return all;
}

std::vector<std::unique_ptr<ShimDeviceContext>>& memoryContexts() {
  static std::vector<std::unique_ptr<ShimDeviceContext>> all;
  return all;
}

bool isMemoryContext(HDC dc) {
  for (auto& c : memoryContexts()) {
    if (c.get() == dc) return true;
  }
  return false;
}

bool isLiveContext(HDC dc) {
  return dc && (isMemoryContext(dc) || liveWindow(dc->window));
}

bool isLiveObject(HGDIOBJ object) {
  if (!object) return false;
  if (object->stock) return true;
  for (auto& o : objects()) {
    if (o.get() == object) return true;
  }
  return false;
}

RECT clipToClient(const ShimWindow& window, RECT r) {
  return RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, window.clientWidth),
              std::min(r.bottom, window.clientHeight)};
}

bool isEmpty(RECT r) {
  return r.left >= r.right || r.top >= r.bottom;
}

}  // namespace

void resetGdi() {
  objects().clear();
  memoryContexts().clear();
}

void fillSurface(ShimWindow& window, RECT rect, uint32_t colour) {
  RECT r = clipToClient(window, rect);
  if (isEmpty(r)) return;
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = window.surface.data() + static_cast<size_t>(y) * window.clientWidth;
    std::fill(row + r.left, row + r.right, colour);
  }
  if (window.xWindow) fillXRect(window, r, colour);
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
  recordCall("BeginPaint", {handleValue(window)});
  ShimWindow* w = liveWindow(window);
  if (!w) return nullptr;
  *paint = PAINTSTRUCT{};
  paint->hdc = &w->paintContext;
  paint->rcPaint = w->hasInvalid ? w->invalid : RECT{0, 0, 0, 0};
  if (w->hasInvalid && w->eraseInvalid) {
    // The window procedure may erase; if it does not, the caller is told.
    paint->fErase =
        sendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  }
  w->hasInvalid = false;
  w->eraseInvalid = false;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  recordCall("EndPaint", {handleValue(window), handleValue(paint->hdc)});
  if (!liveWindow(window)) return FALSE;
  flushX();
  return TRUE;
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  std::string line =
      length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  recordCall("DrawTextA",
             {handleValue(dc), length, rect->left, rect->top, rect->right, rect->bottom, format},
             line);
  // Only the plain form is drawn: left and top aligned, clipped to the
  // rectangle, one line per newline.
  if (!isLiveContext(dc) || !dc->window || format != 0) return 0;
  ShimWindow& window = *dc->window;
  RECT clip = clipToClient(window, *rect);
  int y = rect->top;
  size_t start = 0;
  for (;;) {
    size_t end = line.find('\n', start);
    std::string part = line.substr(start, end == std::string::npos ? end : end - start);
    int height = 13;  // the "fixed" font's line height when there is no display
    if (window.xWindow && !isEmpty(clip)) {
      height = drawXText(window, part.c_str(), static_cast<int>(part.size()), rect->left, y, clip);
    }
    y += height;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return y - rect->top;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  recordCall("CreateCompatibleBitmap", {handleValue(dc), width, height});
  if (!isLiveContext(dc) || width < 0 || height < 0) return nullptr;
  auto bitmap = std::make_unique<ShimGdiObject>();
  bitmap->width = std::max(width, 1);
  bitmap->height = std::max(height, 1);
  bitmap->pixels.assign(static_cast<size_t>(bitmap->width) * bitmap->height, 0);
  objects().push_back(std::move(bitmap));
  return objects().back().get();
}

LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD byteCount, const void* bits) {
  recordCall("SetBitmapBits", {handleValue(bitmap), byteCount});
  if (!isLiveObject(bitmap) || bitmap->kind != ShimGdiObject::Kind::BITMAP || bitmap->stock) {
    return 0;
  }
  // 32 bits a pixel, little-endian: bytes blue, green, red, spare.
  size_t count = std::min<size_t>(byteCount, bitmap->pixels.size() * 4);
  std::memcpy(bitmap->pixels.data(), bits, count);
  return static_cast<LONG>(count);
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
  recordCall("CreateCompatibleDC", {handleValue(dc)});
  if (dc && !isLiveContext(dc)) return nullptr;
  auto context = std::make_unique<ShimDeviceContext>();
  context->bitmap = &defaultBitmap();
  memoryContexts().push_back(std::move(context));
  return memoryContexts().back().get();
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  recordCall("SelectObject", {handleValue(dc), handleValue(object)});
  if (!isLiveContext(dc) || !isLiveObject(object)) return nullptr;
  if (object->kind != ShimGdiObject::Kind::BITMAP || !isMemoryContext(dc)) {
    // Brushes are never drawn with here; selecting one changes nothing.
    return object->kind == ShimGdiObject::Kind::BRUSH ? &STOCK_BRUSHES[WHITE_BRUSH] : nullptr;
  }
  if (object->selectedInto && object->selectedInto != dc) return nullptr;
  HGDIOBJ previous = dc->bitmap;
  if (previous) previous->selectedInto = nullptr;
  dc->bitmap = object;
  if (!object->stock) object->selectedInto = dc;
  return previous;
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
  recordCall("StretchBlt", {handleValue(dest), x, y, width, height, handleValue(source), sourceX,
                            sourceY, sourceWidth, sourceHeight, rop});
  if (!isLiveContext(dest) || !isLiveContext(source) || !dest->window || !source->bitmap) {
    return FALSE;
  }
  if (rop != SRCCOPY || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    return FALSE;
  }
  ShimWindow& window = *dest->window;
  const ShimGdiObject& bitmap = *source->bitmap;
  RECT r = clipToClient(window, RECT{x, y, x + width, y + height});
  if (isEmpty(r)) return TRUE;
  // Nearest neighbour: destination pixel i of the run takes source pixel
  // i * sourceSize / size, so enlarging repeats every source pixel.
  for (int dy = r.top; dy < r.bottom; ++dy) {
    long long sy = sourceY + static_cast<long long>(dy - y) * sourceHeight / height;
    uint32_t* row = window.surface.data() + static_cast<size_t>(dy) * window.clientWidth;
    for (int dx = r.left; dx < r.right; ++dx) {
      long long sx = sourceX + static_cast<long long>(dx - x) * sourceWidth / width;
      uint32_t pixel = 0;
      if (sx >= 0 && sy >= 0 && sx < bitmap.width && sy < bitmap.height) {
        pixel = bitmap.pixels[static_cast<size_t>(sy) * bitmap.width + static_cast<size_t>(sx)];
      }
      row[dx] = pixel & 0xFFFFFFu;
    }
  }
  if (window.xWindow) putSurface(window, r);
  return TRUE;
}

BOOL WINAPI DeleteDC(HDC dc) {
  recordCall("DeleteDC", {handleValue(dc)});
  auto& all = memoryContexts();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->get() != dc) continue;
    if (dc->bitmap) dc->bitmap->selectedInto = nullptr;
    all.erase(it);
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  recordCall("DeleteObject", {handleValue(object)});
  if (!object || object->stock) return object ? TRUE : FALSE;
  if (object->selectedInto) return FALSE;
  auto& all = objects();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->get() == object) {
      all.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  recordCall("GetStockObject", {index});
  if (index < WHITE_BRUSH || index > BLACK_BRUSH) return nullptr;
  return &STOCK_BRUSHES[index];
}
