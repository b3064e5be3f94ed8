// The display in a web page: each window is the page's one <canvas>, its
// title the page's title, its keys the page's keys. The page's script
// (web/page.js) provides Module.nnDisplay, which does the drawing; this side
// keeps the picture last sent and sends only the rows that differ, as the X
// display does.
//
// The message loop runs on the page's own thread. Waiting for an event or a
// timer is an asynchronous sleep (Asyncify), during which the page runs its
// own events: keys pressed then are queued here by nn_web_key.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "display.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // what the canvas shows
  bool lost = true;              // shown anew after a resize: send it all
};

}  // namespace

struct ShimDisplay::State {
  unsigned long nextWindow = 1;
  std::map<unsigned long, Picture> pictures;
  std::vector<DisplayEvent> pending;
  std::map<std::string, TextPixels> texts;
  DisplayTraffic traffic;
  std::vector<int> keysDown;
  double lastTurn = -1;  // when the page last had its thread; -1 before the first pump
};

namespace {

// The display the page's keys go to, once open: the page calls in with the
// key alone.
ShimDisplay::State* keyTarget = nullptr;

// The line height of the text: that of the X build's "fixed" font.
constexpr int TEXT_HEIGHT = 13;

// The most time the message loop keeps the page's thread from the page.
constexpr double PAGE_TURN_MS = 16.0;

}  // namespace

// The page's drawing side (web/page.js).
EM_JS(void, webCreateCanvas, (unsigned long id, int width, int height, const char* title),
      { Module.nnDisplay.create(id, width, height, UTF8ToString(title)); });
EM_JS(void, webShowCanvas, (unsigned long id), { Module.nnDisplay.show(id); });
EM_JS(void, webResizeCanvas, (unsigned long id, int width, int height),
      { Module.nnDisplay.resize(id, width, height); });
EM_JS(void, webDestroyCanvas, (unsigned long id), { Module.nnDisplay.destroy(id); });
// Rows `top` to top + rows - 1, RGBA bytes at `address`.
EM_JS(void, webPutRows, (unsigned long id, const uint8_t* address, int width, int top, int rows),
      { Module.nnDisplay.putRows(id, address, width, top, rows); });
EM_JS(int, webTextWidth, (const char* text, int height),
      { return Module.nnDisplay.textWidth(UTF8ToString(text), height); });
// Black on white, RGBA bytes at `address`, width x height.
EM_JS(void, webTextRender, (const char* text, uint8_t* address, int width, int height),
      { Module.nnDisplay.textRender(UTF8ToString(text), address, width, height); });

// A key of the page: the virtual-key code and whether it went down. Called by
// the page between the message loop's sleeps.
extern "C" EMSCRIPTEN_KEEPALIVE void nn_web_key(int virtualKey, int down) {
  if (!keyTarget || virtualKey <= 0 || virtualKey > 0xFE) return;
  ShimDisplay::State& page = *keyTarget;
  auto found = std::find(page.keysDown.begin(), page.keysDown.end(), virtualKey);
  const bool wasDown = found != page.keysDown.end();
  if (down && !wasDown) page.keysDown.push_back(virtualKey);
  if (!down && wasDown) page.keysDown.erase(found);
  // lParam: repeat count 1, previous key state, transition state.
  LPARAM lParam = 1;
  if (wasDown) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  const bool system = virtualKey == VK_MENU || virtualKey == VK_F1 + 9;
  for (const auto& [canvas, picture] : page.pictures) {
    DisplayEvent event;
    event.kind = DisplayEvent::Kind::INPUT;
    event.window = canvas;
    event.message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    event.wParam = static_cast<WPARAM>(virtualKey);
    event.lParam = lParam;
    page.pending.push_back(event);
  }
}

ShimDisplay::ShimDisplay() : state_(new State) {}

ShimDisplay& platformDisplay() {
  static ShimDisplay* display = new ShimDisplay;
  return *display;
}

bool ShimDisplay::open() {
  keyTarget = state_;
  return true;
}

bool ShimDisplay::refused() const {
  return false;
}

unsigned long ShimDisplay::createWindow(int, int, int width, int height, const std::string& title,
                                        const std::string&) {
  State& page = *state_;
  const unsigned long id = page.nextWindow++;
  Picture& picture = page.pictures[id];
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFFu);
  webCreateCanvas(id, width, height, title.c_str());
  return id;
}

void ShimDisplay::show(unsigned long canvas) {
  webShowCanvas(canvas);
}

void ShimDisplay::moveResize(unsigned long canvas, int, int, int width, int height) {
  State& page = *state_;
  auto found = page.pictures.find(canvas);
  if (found == page.pictures.end()) return;
  Picture& picture = found->second;
  if (picture.width == width && picture.height == height) return;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFFu);
  picture.lost = true;
  // The canvas takes the size at once; the window already knows it.
  webResizeCanvas(canvas, width, height);
}

void ShimDisplay::destroy(unsigned long canvas) {
  State& page = *state_;
  if (page.pictures.erase(canvas)) webDestroyCanvas(canvas);
}

void ShimDisplay::present(unsigned long canvas, const uint32_t* pixels, int width, int height,
                          RECT changed) {
  State& page = *state_;
  auto found = page.pictures.find(canvas);
  if (found == page.pictures.end()) return;
  Picture& picture = found->second;
  if (picture.width != width || picture.height != height) {
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFFu);
    picture.lost = true;
  }
  int first = 0, last = height;  // rows that may differ
  if (!picture.lost) {
    first = std::clamp<int>(changed.top, 0, height);
    last = std::clamp<int>(changed.bottom, first, height);
    if (changed.left >= changed.right) last = first;
  }
  const size_t rowLength = static_cast<size_t>(width);
  std::vector<uint8_t> band;
  auto send = [&](int top, int rows) {
    band.resize(rowLength * 4 * static_cast<size_t>(rows));
    for (size_t i = 0; i < rowLength * static_cast<size_t>(rows); ++i) {
      const uint32_t p = pixels[static_cast<size_t>(top) * rowLength + i];
      band[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
      band[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
      band[i * 4 + 2] = static_cast<uint8_t>(p);
      band[i * 4 + 3] = 0xFF;
    }
    webPutRows(canvas, band.data(), width, top, rows);
    ++page.traffic.images;
    page.traffic.pixels += static_cast<long long>(rowLength) * rows;
  };
  // Consecutive rows that differ go as one band.
  int bandTop = -1;
  for (int y = first; y <= last; ++y) {
    bool differs = false;
    if (y < last) {
      const uint32_t* now = pixels + static_cast<size_t>(y) * rowLength;
      uint32_t* shown = picture.pixels.data() + static_cast<size_t>(y) * rowLength;
      differs = picture.lost || !std::equal(now, now + rowLength, shown);
      if (differs) std::copy(now, now + rowLength, shown);
    }
    if (differs && bandTop < 0) bandTop = y;
    if (!differs && bandTop >= 0) {
      send(bandTop, y - bandTop);
      bandTop = -1;
    }
  }
  picture.lost = false;
}

const TextPixels& ShimDisplay::textPixels(const std::string& text) {
  State& page = *state_;
  auto found = page.texts.find(text);
  if (found != page.texts.end()) return found->second;
  if (page.texts.size() >= 256) page.texts.clear();
  TextPixels& line = page.texts[text];
  line.height = TEXT_HEIGHT;
  const int width = std::min(webTextWidth(text.c_str(), TEXT_HEIGHT), 32767);
  if (width <= 0) return line;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * TEXT_HEIGHT * 4);
  webTextRender(text.c_str(), rgba.data(), width, TEXT_HEIGHT);
  // Black or white only, as a bitmap font draws: a pixel the browser's
  // smoothing made a third dark or more counts as ink.
  line.width = width;
  line.pixels.resize(static_cast<size_t>(width) * TEXT_HEIGHT);
  for (size_t i = 0; i < line.pixels.size(); ++i) {
    const int luminance = rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2];
    line.pixels[i] = luminance < 3 * 176 ? 0x000000u : 0xFFFFFFu;
  }
  return line;
}

int ShimDisplay::textWidth(const std::string& text) {
  const State& page = *state_;
  const auto found = page.texts.find(text);
  if (found != page.texts.end()) return found->second.width;
  return std::min(webTextWidth(text.c_str(), TEXT_HEIGHT), 32767);
}

std::vector<DisplayEvent> ShimDisplay::pump(int timeoutMs) {
  State& page = *state_;
  if (page.lastTurn < 0) page.lastTurn = emscripten_get_now();
  // The page's thread runs its own events only while this one sleeps: when
  // there is nothing to do, and at least every PAGE_TURN_MS while messages
  // keep coming (a timer that is always due would starve the page).
  if (timeoutMs != 0 && page.pending.empty()) {
    emscripten_sleep(timeoutMs < 0 ? 50 : timeoutMs);
    page.lastTurn = emscripten_get_now();
  } else if (emscripten_get_now() - page.lastTurn >= PAGE_TURN_MS) {
    emscripten_sleep(0);
    page.lastTurn = emscripten_get_now();
  }
  std::vector<DisplayEvent> events;
  events.swap(page.pending);
  return events;
}

DisplayTraffic ShimDisplay::traffic() const {
  return state_->traffic;
}

void ShimDisplay::sync() {}

// A page takes no drops through the window, and its clipboard is the
// browser's, which the program cannot read: empty.
void ShimDisplay::acceptDrops(unsigned long, bool) {}

std::vector<std::string> ShimDisplay::clipboardTargets() {
  return {};
}

bool ShimDisplay::readClipboard(const std::string&, std::vector<uint8_t>&) {
  return false;
}
