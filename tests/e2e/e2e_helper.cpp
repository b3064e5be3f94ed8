// Helper of the end-to-end tests:
//   fixture FILE [GROUPS]        write a training file of one record for each
//                                of groups 0 to GROUPS - 1 (default 1), all
//                                with the same picture
//   close TITLE                  ask the window of that title to close, as a
//                                window manager does (WM_DELETE_WINDOW)
//   destroy TITLE                destroy the window of that title from this
//                                connection, as some window managers do
//   record-pixels CAPTURE FILE   count screen pixels of the record's colours
//   check-picture PICTURE BLANK FILE
//                                check a capture showing the record against
//                                one of the cleared picture; prints the
//                                client rectangle "x y width height"
//   redraw-times TITLE ROUNDS    hide the window of that title and show it
//                                again, ROUNDS times; prints for each round
//                                the milliseconds until it shows its text
//                                line again (-1: not within 5 s)
//   find-client CAPTURE          find the client area of a window showing the
//                                cleared picture (white, with the text line in
//                                its top rows); prints "x y width height"
//   differs A B X Y W H [BX BY]  exit 0 when the two captures differ there (in B
//                                at BX, BY where given: a window placed
//                                elsewhere)
//   same-text A X Y W H B X Y W H
//                                exit 0 when the two client areas (in A and in
//                                B) show the same text line: the same text
//                                (black) pixels in their top rows over the
//                                common width, each placed by the box around
//                                them
//   shows-text CAPTURE X Y W H TEXT
//                                exit 0 when the client area at X, Y of W x H
//                                shows TEXT as the Linux program draws it: in
//                                the X "fixed" font, black on white, broken
//                                between words into lines of at most W
//                                pixels, the lines one under the other; the
//                                text pixels are compared, each placed by the
//                                box around them
// Captures are binary PPM files (P6, maxval 255).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/records.h"

namespace {

constexpr int SIDE = PICTURE_SIDE;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// No pixel of the fixture is grey (nor white nor black), neighbours differ,
// so a stretch that is not nearest neighbour shows.
Rgb fixtureColour(int x, int y) {
  return {40 + x * 6, 40 + y * 6, 120 + ((x + y) % 2) * 60};
}

struct Capture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Next header field of a PPM file; comments run from '#' to the line end.
std::string ppmField(std::istream& in) {
  std::string field;
  for (int c = in.get(); c != EOF; c = in.get()) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = in.get();
    } else if (std::isspace(c)) {
      if (!field.empty()) break;
    } else {
      field += static_cast<char>(c);
    }
  }
  return field;
}

Capture readPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  Capture c;
  std::string magic = ppmField(in);
  c.width = std::atoi(ppmField(in).c_str());
  c.height = std::atoi(ppmField(in).c_str());
  int maxValue = std::atoi(ppmField(in).c_str());
  if (!in || magic != "P6" || maxValue != 255 || c.width <= 0 || c.height <= 0) {
    std::cerr << path << ": not a binary PPM with maxval 255\n";
    std::exit(2);
  }
  c.rgb.resize(static_cast<size_t>(c.width) * c.height * 3);
  in.read(reinterpret_cast<char*>(c.rgb.data()), static_cast<std::streamsize>(c.rgb.size()));
  if (!in) {
    std::cerr << path << ": short PPM\n";
    std::exit(2);
  }
  return c;
}

std::vector<unsigned char> readRecord(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < RECORD_BYTES) {
    std::cerr << path << ": no whole record\n";
    std::exit(2);
  }
  return bytes;
}

Rgb recordColour(const std::vector<unsigned char>& record, int x, int y) {
  size_t q = static_cast<size_t>(y) * SIDE + x;
  return {record[RED_PLANE_AT + q], record[GREEN_PLANE_AT + q], record[BLUE_PLANE_AT + q]};
}

// One record for each of groups 0 to groups - 1, all of class 2 with the same
// picture.
int writeFixture(const char* path, int groups) {
  std::vector<Record> records;
  for (int g = 0; g < groups; ++g)
    records.push_back(pictureRecord(static_cast<uint8_t>(g), 2, [](int x, int y) {
      const Rgb c = fixtureColour(x, y);
      return PixelColour{static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                         static_cast<uint8_t>(c.b)};
    }));
  return writeBytes(path, joinRecords(records)) ? 0 : 1;
}

Window findByName(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      found = findByName(display, children[i], title);
    }
    if (children) XFree(children);
  }
  return found;
}

int closeWindow(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "close: no display\n";
    return 2;
  }
  Window window = findByName(display, DefaultRootWindow(display), title);
  if (!window) {
    std::cerr << "close: no window named \"" << title << "\"\n";
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}

int destroyWindow(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "destroy: no display\n";
    return 2;
  }
  Window window = findByName(display, DefaultRootWindow(display), title);
  if (!window) {
    std::cerr << "destroy: no window named \"" << title << "\"\n";
    XCloseDisplay(display);
    return 1;
  }
  XDestroyWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

// Whether the window's top text rows hold a black pixel; false while it
// cannot be read (not mapped yet).
bool showsText(Display* display, Window window, int width) {
  XImage* image =
      XGetImage(display, window, 0, 0, static_cast<unsigned>(width), 13, AllPlanes, ZPixmap);
  if (!image) return false;
  bool black = false;
  for (int y = 0; y < 13 && !black; ++y)
    for (int x = 0; x < width && !black; ++x) black = (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
  XDestroyImage(image);
  return black;
}

int redrawTimes(const char* title, int rounds) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "redraw-times: no display\n";
    return 2;
  }
  Window window = findByName(display, DefaultRootWindow(display), title);
  if (!window) {
    std::cerr << "redraw-times: no window named \"" << title << "\"\n";
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // reads of an unmapped window
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < rounds; ++round) {
    XUnmapWindow(display, window);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XMapWindow(display, window);
    XSync(display, False);
    const Clock::time_point shown = Clock::now();
    long long waited = -1;
    while (Clock::now() - shown < std::chrono::seconds(5)) {
      if (showsText(display, window, attributes.width)) {
        waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::cout << waited << (round + 1 < rounds ? " " : "\n") << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  XCloseDisplay(display);
  return 0;
}

long countRecordPixels(const Capture& capture, const std::vector<unsigned char>& record) {
  std::set<long> colours;
  for (int y = 0; y < SIDE; ++y) {
    for (int x = 0; x < SIDE; ++x) {
      Rgb c = recordColour(record, x, y);
      colours.insert((c.r << 16) | (c.g << 8) | c.b);
    }
  }
  long count = 0;
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      Rgb c = capture.at(x, y);
      count += colours.count((c.r << 16) | (c.g << 8) | c.b) ? 1 : 0;
    }
  }
  return count;
}

bool isWhite(Rgb c) {
  return c == Rgb{255, 255, 255};
}
bool isBlack(Rgb c) {
  return c == Rgb{0, 0, 0};
}
// Text may be smoothed into greys; the record holds no grey.
bool isGrey(Rgb c) {
  return c.r == c.g && c.g == c.b;
}

int checkPicture(const Capture& picture, const Capture& blank,
                 const std::vector<unsigned char>& record) {
  if (picture.width != blank.width || picture.height != blank.height) return 2;
  // The client area is where the two captures differ: the record has no
  // white pixel, the cleared picture is white.
  int left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(x, y) == blank.at(x, y)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  int width = right - left + 1, height = bottom - top + 1;
  if (right < 0 || width < 100 || height < 100) {
    std::cerr << "check-picture: the picture is not stretched over a client area (" << width
              << " x " << height << ")\n";
    return 1;
  }
  // Each record pixel covers a block; its centre must show that pixel, unless
  // the text line lies over it.
  int matched = 0, covered = 0, wrong = 0;
  for (int j = 0; j < SIDE; ++j) {
    for (int i = 0; i < SIDE; ++i) {
      int x = left + (2 * i + 1) * width / (2 * SIDE);
      int y = top + (2 * j + 1) * height / (2 * SIDE);
      Rgb seen = picture.at(x, y);
      if (seen == recordColour(record, i, j)) {
        ++matched;
      } else if (isGrey(seen)) {
        ++covered;
      } else {
        ++wrong;
        if (wrong <= 5) {
          std::cerr << "check-picture: cell (" << i << ", " << j << ") shows " << seen.r << ","
                    << seen.g << "," << seen.b << "\n";
        }
      }
    }
  }
  // The text line: black pixels in the top band of the cleared client area.
  int black = 0, other = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      Rgb c = blank.at(x, y);
      if (isBlack(c) && y < top + 24) ++black;
      if (!isBlack(c) && !isWhite(c)) ++other;
    }
  }
  std::cerr << "check-picture: client " << width << " x " << height << " at (" << left << ", "
            << top << "); " << matched << " cells match, " << covered << " under the text, "
            << wrong << " wrong; " << black << " text pixels\n";
  if (wrong > 0 || matched < SIDE * SIDE * 9 / 10) return 1;
  if (black < 20 || other > width * 30) {
    std::cerr << "check-picture: the cleared picture is not white with a text line\n";
    return 1;
  }
  std::cout << left << " " << top << " " << width << " " << height << "\n";
  return 0;
}

// The largest rectangle of white pixels is the cleared client area below the
// text line (the root around the window is black, and so is anything Wine
// draws besides the white); rows above it over the same columns belong to it
// while at least a quarter of them is white and the rest text (black or
// grey).
int findClient(const Capture& capture) {
  std::vector<int> run(capture.width, 0);  // white pixels up to this row
  long bestArea = 0;
  int left = 0, right = -1, top = 0, bottom = -1;
  std::vector<int> stack;
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) run[x] = isWhite(capture.at(x, y)) ? run[x] + 1 : 0;
    // Largest rectangle under the histogram of runs ending in this row.
    stack.clear();
    for (int x = 0; x <= capture.width; ++x) {
      const int h = x < capture.width ? run[x] : 0;
      while (!stack.empty() && run[stack.back()] >= h) {
        const int tall = run[stack.back()];
        stack.pop_back();
        const int from = stack.empty() ? 0 : stack.back() + 1;
        const long area = static_cast<long>(tall) * (x - from);
        if (area > bestArea) {
          bestArea = area;
          left = from;
          right = x - 1;
          bottom = y;
          top = y - tall + 1;
        }
      }
      stack.push_back(x);
    }
  }
  auto textRow = [&](int y) {
    int white = 0;
    for (int x = left; x <= right; ++x) {
      const Rgb c = capture.at(x, y);
      if (isWhite(c)) {
        ++white;
      } else if (!isGrey(c)) {
        return false;
      }
    }
    return 4 * white >= right - left + 1;
  };
  while (top > 0 && textRow(top - 1)) --top;
  const int width = right - left + 1, height = bottom - top + 1;
  if (width < 100 || height < 100) {
    std::cerr << "find-client: no white client area (the largest is " << width << " x " << height
              << ")\n";
    return 1;
  }
  std::cout << left << " " << top << " " << width << " " << height << "\n";
  return 0;
}

constexpr int TEXT_ROWS = 24;

struct Area {
  int x, y, width, height;
};

// The black (text) pixels of an area's top rows, as the box around them;
// empty when there are none.
struct TextBox {
  int x = 0, y = 0, width = 0, height = 0;
};

TextBox textBox(const Capture& c, Area in) {
  int left = in.x + in.width, top = in.y + TEXT_ROWS, right = -1, bottom = -1;
  for (int y = in.y; y < in.y + std::min(TEXT_ROWS, in.height); ++y) {
    for (int x = in.x; x < in.x + in.width; ++x) {
      if (x < 0 || y < 0 || x >= c.width || y >= c.height || !isBlack(c.at(x, y))) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// The text is compared by its own pixels, placed by the box around them:
// where the client area's edge is found may differ by a row or two from one
// start to the next (a new Wine prefix paints rows of the frame white), but
// the text is drawn the same within it.
int sameText(const Capture& a, Area inA, const Capture& b, Area inB) {
  inA.width = inB.width = std::min(inA.width, inB.width);
  const TextBox ta = textBox(a, inA), tb = textBox(b, inB);
  if (ta.width != tb.width || ta.height != tb.height) return 1;
  for (int y = 0; y < ta.height; ++y) {
    for (int x = 0; x < ta.width; ++x) {
      if (isBlack(a.at(ta.x + x, ta.y + y)) != isBlack(b.at(tb.x + x, tb.y + y))) return 1;
    }
  }
  return 0;
}

// The text as the server draws it in its "fixed" font, broken into lines
// of at most `width` pixels at spaces (the answers have no word that long),
// black and white pixels one line under the other.
bool renderText(const std::string& text, int width, Capture& drawn) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XFontStruct* font = XLoadQueryFont(display, "fixed");
  if (!font) {
    XCloseDisplay(display);
    return false;
  }
  auto measure = [&](const std::string& t) {
    return XTextWidth(font, t.data(), static_cast<int>(t.size()));
  };
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && measure(longer) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    at = end + 1;
  }
  lines.push_back(line);
  const int lineHeight = font->ascent + font->descent;
  drawn.width = width;
  drawn.height = lineHeight * static_cast<int>(lines.size());
  drawn.rgb.assign(static_cast<size_t>(drawn.width) * drawn.height * 3, 255);
  const int screen = DefaultScreen(display);
  Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                                static_cast<unsigned>(lineHeight),
                                static_cast<unsigned>(DefaultDepth(display, screen)));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetFont(display, gc, font->fid);
  for (size_t l = 0; l < lines.size(); ++l) {
    XSetForeground(display, gc, WhitePixel(display, screen));
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(lineHeight));
    XSetForeground(display, gc, BlackPixel(display, screen));
    XDrawString(display, pixmap, gc, 0, font->ascent, lines[l].data(),
                static_cast<int>(lines[l].size()));
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(lineHeight), AllPlanes, ZPixmap);
    if (!image) break;
    for (int y = 0; y < lineHeight; ++y)
      for (int x = 0; x < width; ++x)
        if (XGetPixel(image, x, y) == BlackPixel(display, screen)) {
          const size_t i = ((static_cast<size_t>(l) * lineHeight + y) * width + x) * 3;
          drawn.rgb[i] = drawn.rgb[i + 1] = drawn.rgb[i + 2] = 0;
        }
    XDestroyImage(image);
  }
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XFreeFont(display, font);
  XCloseDisplay(display);
  return true;
}

// The black pixels of the area's rows from its top, as the box around them.
TextBox blackBox(const Capture& c, Area in, int rows) {
  int left = in.x + in.width, top = in.y + rows, right = -1, bottom = -1;
  for (int y = in.y; y < in.y + std::min(rows, in.height); ++y) {
    for (int x = in.x; x < in.x + in.width; ++x) {
      if (x < 0 || y < 0 || x >= c.width || y >= c.height || !isBlack(c.at(x, y))) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

int showsText(const Capture& capture, Area in, const std::string& text) {
  Capture drawn;
  if (!renderText(text, in.width, drawn)) {
    std::cerr << "shows-text: no display or no \"fixed\" font\n";
    return 2;
  }
  // The lines and a row more: what lies below them is the picture.
  const int rows = drawn.height + 1;
  const TextBox want = blackBox(drawn, Area{0, 0, drawn.width, drawn.height}, rows);
  const TextBox seen = blackBox(capture, in, rows);
  bool same = want.width == seen.width && want.height == seen.height;
  for (int y = 0; same && y < want.height; ++y)
    for (int x = 0; same && x < want.width; ++x)
      same =
          isBlack(drawn.at(want.x + x, want.y + y)) == isBlack(capture.at(seen.x + x, seen.y + y));
  if (!same)
    std::cerr << "shows-text: not \"" << text << "\" (text box " << seen.width << " x "
              << seen.height << ", expected " << want.width << " x " << want.height << ")\n";
  return same ? 0 : 1;
}

int differs(const Capture& a, const Capture& b, int x0, int y0, int w, int h, int bx0, int by0) {
  for (int y = 0; y < h && y0 + y < a.height; ++y) {
    for (int x = 0; x < w && x0 + x < a.width; ++x) {
      const int bx = bx0 + x, by = by0 + y;
      if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) return 0;
      if (!(a.at(x0 + x, y0 + y) == b.at(bx, by))) return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "fixture" && (argc == 3 || argc == 4)) {
    const int groups = argc == 4 ? std::atoi(argv[3]) : 1;
    if (groups < 1 || groups > 20) return 2;
    return writeFixture(argv[2], groups);
  }
  if (command == "close" && argc == 3) return closeWindow(argv[2]);
  if (command == "destroy" && argc == 3) return destroyWindow(argv[2]);
  if (command == "redraw-times" && argc == 4) return redrawTimes(argv[2], std::atoi(argv[3]));
  if (command == "record-pixels" && argc == 4) {
    std::cout << countRecordPixels(readPpm(argv[2]), readRecord(argv[3])) << "\n";
    return 0;
  }
  if (command == "check-picture" && argc == 5) {
    return checkPicture(readPpm(argv[2]), readPpm(argv[3]), readRecord(argv[4]));
  }
  if (command == "find-client" && argc == 3) return findClient(readPpm(argv[2]));
  if (command == "same-text" && argc == 12) {
    auto area = [&](int at) {
      return Area{std::atoi(argv[at]), std::atoi(argv[at + 1]), std::atoi(argv[at + 2]),
                  std::atoi(argv[at + 3])};
    };
    return sameText(readPpm(argv[2]), area(3), readPpm(argv[7]), area(8));
  }
  if (command == "shows-text" && argc == 8) {
    return showsText(
        readPpm(argv[2]),
        Area{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])},
        argv[7]);
  }
  if (command == "differs" && (argc == 8 || argc == 10)) {
    const int x = std::atoi(argv[4]), y = std::atoi(argv[5]);
    return differs(readPpm(argv[2]), readPpm(argv[3]), x, y, std::atoi(argv[6]), std::atoi(argv[7]),
                   argc == 10 ? std::atoi(argv[8]) : x, argc == 10 ? std::atoi(argv[9]) : y);
  }
  std::cerr << "usage: e2e_helper "
               "fixture|close|destroy|redraw-times|record-pixels|check-picture|find-client|differs|"
               "same-text|shows-text ...\n";
  return 2;
}
