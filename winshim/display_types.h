// What the display hands its callers: the events it reports, a line of text
// as pixels, and the count of what it has sent. A header of its own, so that
// the display's private parts can hold these apart from the interface.
#pragma once

#include <winshim/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One display event that concerns a window, in the order the display sent it.
struct DisplayEvent {
  enum class Kind { INPUT, EXPOSE, RESIZE, CLOSE, DESTROYED, DROP };
  Kind kind = Kind::INPUT;
  unsigned long window = 0;  // the display's window
  UINT message = 0;          // INPUT: the key message, with its wParam and lParam
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  RECT area = {0, 0, 0, 0};   // EXPOSE: the part to repaint
  int width = 0, height = 0;  // RESIZE: the new client size
  // DROP: what was dropped on the window, one entry each: a local file's
  // path (UTF-8), or the URI as written when it names no local file.
  std::vector<std::string> paths;
};

// One line of text in the display's font, black on opaque white, as pixels
// 0x00RRGGBB, `width` a row.
struct TextPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// What the display has sent of windows' pictures since the connection opened:
// image requests, pixels in them, and how many of the requests named a shared
// memory segment instead of carrying the pixels.
struct DisplayTraffic {
  long long images = 0;
  long long pixels = 0;
  long long sharedImages = 0;
};
