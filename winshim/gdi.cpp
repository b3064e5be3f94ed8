// Painting, text, device contexts, bitmaps and brushes. Every drawing lands
// in the window's in-memory client picture (text too, in the display's font
// when there is a display), and EndPaint hands the picture to the display.
// Each call looks its handles up first and fails as Windows does for one that
// is null, stale or of the wrong kind.
#include <winshim/gdi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shim_state.h"
#include "text_lines.h"

namespace {

// Copies a line of text's pixels to (left, top) of the surface, inside `clip`.
void drawText(ShimWindow& window, const TextPixels& text, int left, int top, RECT clip) {
  RECT r = clipToClient(window, RECT{std::max<LONG>(left, clip.left), std::max<LONG>(top, clip.top),
                                     std::min<LONG>(left + text.width, clip.right),
                                     std::min<LONG>(top + text.height, clip.bottom)});
  if (isEmpty(r)) return;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* from =
        text.pixels.data() + static_cast<size_t>(y - top) * text.width + (r.left - left);
    uint32_t* to = window.surface.data() + static_cast<size_t>(y) * window.clientWidth + r.left;
    std::memcpy(to, from, static_cast<size_t>(r.right - r.left) * 4);
  }
  markDrawn(window, r);
}

}  // namespace

std::vector<std::string> breakIntoLines(const std::string& text, int width,
                                        const std::function<int(const std::string&)>& measure) {
  std::vector<std::string> lines;
  size_t at = 0;
  do {
    const std::string rest = text.substr(at);
    if (measure(rest) <= width) {
      lines.push_back(rest);
      break;
    }
    // The last space before which the line fits.
    size_t fits = std::string::npos;
    for (size_t space = rest.find(' '); space != std::string::npos;
         space = rest.find(' ', space + 1)) {
      if (space > 0 && measure(rest.substr(0, space)) > width) break;
      if (space > 0 && rest[space - 1] != ' ') fits = space;  // a run's first space
    }
    size_t next;
    if (fits != std::string::npos) {
      lines.push_back(rest.substr(0, fits));
      next = fits;
    } else {
      // The first word alone is wider: it is cut after its last character
      // that fits, one character at least.
      size_t count = 1;
      while (count < rest.size() && rest[count] != ' ' &&
             measure(rest.substr(0, count + 1)) <= width)
        ++count;
      lines.push_back(rest.substr(0, count));
      next = count;
    }
    // The spaces at a break start no line.
    while (next < rest.size() && rest[next] == ' ') ++next;
    at += next;
  } while (at < text.size());
  return lines;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
  return beginPaint(window, paint);
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  return endPaint(window, paint);
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  std::string line =
      length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  // Only the plain form is drawn, with or without breaking between words:
  // left and top aligned, clipped to the rectangle, a new line at each
  // newline.
  ShimDeviceContext* context = findContext(dc);
  if (!context || !context->window || (format & ~DT_WORDBREAK) != 0) return 0;
  ShimWindow& window = *findWindow(context->window);
  const bool shown = window.displayWindow != 0;
  RECT clip = clipToClient(window, *rect);
  // Without a display, the "fixed" font's cell: 6 by 13 pixels.
  const auto width = [shown](const std::string& part) {
    return shown ? shim().display->textWidth(part) : 6 * static_cast<int>(part.size());
  };
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = line.find('\n', start);
    std::string part = line.substr(start, end == std::string::npos ? end : end - start);
    if (format & DT_WORDBREAK) {
      for (std::string& piece : breakIntoLines(part, rect->right - rect->left, width))
        lines.push_back(std::move(piece));
    } else {
      lines.push_back(std::move(part));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  int y = rect->top;
  for (const std::string& part : lines) {
    int height = 13;  // the "fixed" font's line height when there is no display
    if (shown) {
      const TextPixels& pixels = shim().display->textPixels(part);
      if (pixels.height > 0) height = pixels.height;
      drawText(window, pixels, rect->left, y, clip);
    }
    y += height;
  }
  return y - rect->top;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!findContext(dc) || width < 0 || height < 0) return nullptr;
  ShimGdiObject bitmap;
  bitmap.width = std::max(width, 1);
  bitmap.height = std::max(height, 1);
  bitmap.pixels.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 0);
  return shim().objects.add(std::move(bitmap));
}

LONG WINAPI SetBitmapBits(HBITMAP handle, DWORD byteCount, const void* bits) {
  ShimGdiObject* bitmap = findObject(handle);
  if (!bitmap || bitmap->kind != ShimGdiObject::Kind::BITMAP || bitmap->stock) return 0;
  // 32 bits a pixel, little-endian: bytes blue, green, red, spare.
  size_t count = std::min<size_t>(byteCount, bitmap->pixels.size() * 4);
  std::memcpy(bitmap->pixels.data(), bits, count);
  return static_cast<LONG>(count);
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
  if (dc && !findContext(dc)) return nullptr;
  return shim().contexts.add(ShimDeviceContext{nullptr, shim().defaultBitmap});
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ handle) {
  ShimDeviceContext* context = findContext(dc);
  ShimGdiObject* object = findObject(handle);
  if (!context || !object) return nullptr;
  if (object->kind != ShimGdiObject::Kind::BITMAP || context->window) {
    // Brushes are never drawn with here; selecting one changes nothing.
    // Bitmaps go into memory contexts only.
    return object->kind == ShimGdiObject::Kind::BRUSH ? shim().stockBrushes[WHITE_BRUSH] : nullptr;
  }
  // A bitmap is in one context at a time.
  if (object->selectedInto && object->selectedInto != dc) return nullptr;
  HGDIOBJ previous = context->bitmap;
  if (ShimGdiObject* old = findObject(previous)) old->selectedInto = nullptr;
  context->bitmap = handle;
  if (!object->stock) object->selectedInto = dc;
  return previous;
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
  ShimDeviceContext* to = findContext(dest);
  ShimDeviceContext* from = findContext(source);
  // The copy goes from a memory context's bitmap to a window.
  const ShimGdiObject* picture = from ? findObject(from->bitmap) : nullptr;
  if (!to || !to->window || !picture) return FALSE;
  if (rop != SRCCOPY || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    return FALSE;
  }
  ShimWindow& window = *findWindow(to->window);
  const ShimGdiObject& bitmap = *picture;
  RECT r = clipToClient(window, RECT{x, y, x + width, y + height});
  if (isEmpty(r)) return TRUE;
  // Repainting the same picture is the common case (the program repaints on
  // every tick): when this copy is the last one again, from the same pixels,
  // only the rows drawn on since can differ from what it would write.
  std::array<long long, 8> geometry{x,       y,       width,       height,
                                    sourceX, sourceY, sourceWidth, sourceHeight};
  bool again = window.hasStretch && window.stretchGeometry == geometry &&
               window.stretchSourceWidth == bitmap.width &&
               window.stretchSourceHeight == bitmap.height && window.stretchSource == bitmap.pixels;
  int top = r.top, bottom = r.bottom;
  if (again) {
    if (!window.hasTouched) return TRUE;
    top = std::max(top, static_cast<int>(window.touched.top));
    bottom = std::min(bottom, static_cast<int>(window.touched.bottom));
  }
  // Nearest neighbour: destination pixel i of the run takes source pixel
  // i * sourceSize / size, so enlarging repeats every source pixel. The
  // source column of each destination column is worked out once, and each
  // destination row once per source row; a row that the surface already
  // holds is left as it is and not marked as drawn, so that the display has
  // nothing of it to compare or send.
  int runWidth = r.right - r.left;
  std::vector<long long> sourceColumns(static_cast<size_t>(runWidth));
  for (int i = 0; i < runWidth; ++i) {
    sourceColumns[static_cast<size_t>(i)] =
        sourceX + static_cast<long long>(r.left + i - x) * sourceWidth / width;
  }
  std::vector<uint32_t> run(static_cast<size_t>(runWidth));
  long long builtFor = 0;
  bool built = false;
  for (int dy = top; dy < bottom; ++dy) {
    long long sy = sourceY + static_cast<long long>(dy - y) * sourceHeight / height;
    if (!built || sy != builtFor) {
      bool rowInside = sy >= 0 && sy < bitmap.height;
      for (int i = 0; i < runWidth; ++i) {
        long long sx = sourceColumns[static_cast<size_t>(i)];
        uint32_t pixel = 0;
        if (rowInside && sx >= 0 && sx < bitmap.width) {
          pixel = bitmap.pixels[static_cast<size_t>(sy) * bitmap.width + static_cast<size_t>(sx)];
        }
        run[static_cast<size_t>(i)] = pixel & 0xFFFFFFu;
      }
      builtFor = sy;
      built = true;
    }
    uint32_t* row = window.surface.data() + static_cast<size_t>(dy) * window.clientWidth + r.left;
    if (std::memcmp(row, run.data(), run.size() * 4) == 0) continue;
    std::memcpy(row, run.data(), run.size() * 4);
    markDrawn(window, RECT{r.left, dy, r.right, dy + 1});
  }
  if (!again) {
    window.hasStretch = true;
    window.stretchGeometry = geometry;
    window.stretchSourceWidth = bitmap.width;
    window.stretchSourceHeight = bitmap.height;
    window.stretchSource = bitmap.pixels;
  }
  window.hasTouched = false;
  return TRUE;
}

BOOL WINAPI DeleteDC(HDC dc) {
  // Only memory contexts are deleted; a paint context is released by EndPaint.
  ShimDeviceContext* context = findContext(dc);
  if (!context || context->window) return FALSE;
  if (ShimGdiObject* bitmap = findObject(context->bitmap)) bitmap->selectedInto = nullptr;
  shim().contexts.remove(dc);
  return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  ShimGdiObject* object = findObject(handle);
  if (!object) return FALSE;
  if (object->stock) return TRUE;  // stock objects stay; deleting one does nothing
  if (object->selectedInto) return FALSE;
  shim().objects.remove(handle);
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > BLACK_BRUSH) return nullptr;
  return shim().stockBrushes[index];
}
