// winshim on a real X display (run by with_xvfb.sh on a private Xvfb, with
// and without the shared memory extension): what it sends for repaints,
// changes, exposures and a new size, checked against the server's own copy
// of the window read through a second connection; and a window destroyed by
// another client.
#include <gtest/gtest.h>
#include <windows.h>
#include <winshim/test_hooks.h>

// After GoogleTest, whose names Xlib's macros (None, Bool, ...) would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "recognizer/classification.h"
#include "winshim/shim_state.h"

namespace {

constexpr int SIDE = 32;
constexpr int WIDTH = 160, HEIGHT = 96;  // each picture pixel covers 5 x 3

std::vector<uint32_t> picture;  // 0x00RRGGBB, which SetBitmapBits reads as it lies
std::string line;
UINT textFormat = 0;
int clientWidth = 0, clientHeight = 0;
int paints = 0;
int destroys = 0;

// No pixel is white (the window's background) or grey (the text).
uint32_t pictureColour(int x, int y) {
  return static_cast<uint32_t>((40 + x * 6) << 16 | (40 + y * 6) << 8 | (120 + (x + y) % 2 * 60));
}

// Paints as the program does: the picture stretched over the client area,
// then a line of text at its top left; every tick asks for a whole repaint.
LRESULT CALLBACK paintingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      clientWidth = LOWORD(static_cast<DWORD_PTR>(lParam));
      clientHeight = HIWORD(static_cast<DWORD_PTR>(lParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, SIDE, SIDE);
      SetBitmapBits(bitmap, SIDE * SIDE * 4, picture.data());
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      StretchBlt(dc, 0, 0, clientWidth, clientHeight, memory, 0, 0, SIDE, SIDE, SRCCOPY);
      SelectObject(memory, previous);
      DeleteDC(memory);
      DeleteObject(bitmap);
      RECT textRect{0, 0, clientWidth, clientHeight};
      DrawTextA(dc, line.c_str(), -1, &textRect, textFormat);
      EndPaint(window, &paint);
      ++paints;
      return 0;
    }
    case WM_TIMER:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_DESTROY:
      ++destroys;
      PostQuitMessage(3);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

WinshimDisplayTraffic operator-(const WinshimDisplayTraffic& a, const WinshimDisplayTraffic& b) {
  return {a.images - b.images, a.pixels - b.pixels, a.sharedImages - b.sharedImages};
}

class OnDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY")) other = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (other) XCloseDisplay(other);
    other = nullptr;
  }

  void SetUp() override {
    if (!other) GTEST_SKIP() << "no X display (run under tests/winshim/with_xvfb.sh)";
    Visual* visual = DefaultVisual(other, DefaultScreen(other));
    ASSERT_EQ(visual->red_mask, 0xFF0000u) << "the checks read 8-bit channels";
    ASSERT_EQ(visual->green_mask, 0xFF00u);
    ASSERT_EQ(visual->blue_mask, 0xFFu);
    winshimReset();
    picture.resize(SIDE * SIDE);
    for (int y = 0; y < SIDE; ++y) {
      for (int x = 0; x < SIDE; ++x) picture[y * SIDE + x] = pictureColour(x, y);
    }
    line = "results: ? 0.0 confidence";
    textFormat = 0;
    paints = destroys = 0;
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = paintingProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "DisplayTest";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "DisplayTest", "display test", WS_OVERLAPPEDWINDOW, 10, 10, WIDTH,
                             HEIGHT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    xWindow = winshimXWindow(window);
    ASSERT_NE(xWindow, 0u);
    SetTimer(window, 1, 10, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // The exposure of the mapping is queued by now; the next paint answers
    // it, and the one after has nothing left to send.
    winshimSyncDisplay();
    runPaints(2);
  }

  // Runs the message loop until `count` more paints are done.
  void runPaints(int count) {
    int target = paints + count;
    MSG message{};
    for (int n = 0; paints < target && n < 100000; ++n) {
      if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    ASSERT_EQ(paints, target);
  }

  // What another client reads of the window is the client picture.
  void expectScreenShowsClient() {
    winshimSyncDisplay();
    int width = 0, height = 0;
    std::vector<uint32_t> client = winshimClientPixels(window, &width, &height);
    ASSERT_GT(width, 0);
    XImage* image = XGetImage(other, xWindow, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t seen = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
        uint32_t expected = client[static_cast<size_t>(y) * width + x];
        if (seen != expected && ++wrong <= 3) {
          ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << seen << ", not "
                        << expected;
        }
      }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
  }

  // Below the text line, the client picture is the picture stretched.
  void expectClientShowsPicture() {
    int width = 0, height = 0;
    std::vector<uint32_t> client = winshimClientPixels(window, &width, &height);
    int wrong = 0;
    for (int y = 13; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t expected = picture[(y * SIDE / height) * SIDE + x * SIDE / width];
        if (client[static_cast<size_t>(y) * width + x] != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  static ::Display* other;  // a second connection, as another client
  HWND window = nullptr;
  unsigned long xWindow = 0;
};

::Display* OnDisplay::other = nullptr;

TEST_F(OnDisplay, RepaintsOfTheSamePictureSendNothing) {
  expectScreenShowsClient();
  WinshimDisplayTraffic before = winshimDisplayTraffic();
  runPaints(30);
  WinshimDisplayTraffic sent = winshimDisplayTraffic() - before;
  EXPECT_EQ(sent.images, 0);
  EXPECT_EQ(sent.pixels, 0);
  expectScreenShowsClient();
}

TEST_F(OnDisplay, AChangeSendsTheRowsAndColumnsItTouched) {
  struct Case {
    const char* what;
    std::function<void()> change;
    long long images;
    long long pixels;  // -1: more than none and fewer than the text line's rows
  };
  const Case cases[] = {
      {"one picture pixel", [] { picture[20 * SIDE + 7] = 0x102030; }, 1, 5 * 3},
      {"the last picture row",
       [] {
         for (int x = 0; x < SIDE; ++x) picture[31 * SIDE + x] = 0x304050;
       },
       1, WIDTH * 3},
      {"two pixels far apart",
       [] {
         picture[10 * SIDE + 0] = 0x405060;
         picture[25 * SIDE + 31] = 0x506070;
       },
       2, 2 * 5 * 3},
      {"the text", [] { line = "results: otter 99.8 confidence"; }, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinshimDisplayTraffic before = winshimDisplayTraffic();
    c.change();
    runPaints(1);
    WinshimDisplayTraffic sent = winshimDisplayTraffic() - before;
    EXPECT_EQ(sent.images, c.images);
    if (c.pixels >= 0) {
      EXPECT_EQ(sent.pixels, c.pixels);
    } else {
      EXPECT_GT(sent.pixels, 0);
      EXPECT_LT(sent.pixels, WIDTH * 13);
    }
    expectScreenShowsClient();
    expectClientShowsPicture();
    // The changed picture, painted again, sends nothing more.
    before = winshimDisplayTraffic();
    runPaints(3);
    EXPECT_EQ((winshimDisplayTraffic() - before).pixels, 0);
  }
}

// The text's black pixels in the client rows [top, top + 13), as (x, y - top).
std::vector<std::pair<int, int>> blackPixels(HWND window, int top) {
  int width = 0, height = 0;
  std::vector<uint32_t> client = winshimClientPixels(window, &width, &height);
  std::vector<std::pair<int, int>> black;
  for (int y = top; y < std::min(top + 13, height); ++y)
    for (int x = 0; x < width; ++x)
      if (client[static_cast<size_t>(y) * width + x] == 0) black.emplace_back(x, y - top);
  return black;
}

// A newline starts a new line one line height (13 pixels in the "fixed"
// font) further down, at the rectangle's left edge, as Windows draws the
// plain form.
TEST_F(OnDisplay, ANewlineStartsTheNextLineBelow) {
  line = "No training data:";
  runPaints(1);
  const auto first = blackPixels(window, 0);
  line = "(No such file)";
  runPaints(1);
  const auto second = blackPixels(window, 0);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_NE(first, second);
  line = "No training data:\n(No such file)";
  runPaints(1);
  EXPECT_EQ(blackPixels(window, 0), first);
  EXPECT_EQ(blackPixels(window, 13), second);
  EXPECT_TRUE(blackPixels(window, 26).empty());
  expectScreenShowsClient();
}

// At the program's size every answer reads whole in the X font: broken
// between words into lines that each fit the client width, drawn one below
// the other as each line alone is drawn.
TEST_F(OnDisplay, EveryAnswerReadsWholeAtTheProgramsSize) {
  SetWindowPos(window, nullptr, 10, 10, 220, 250, 0);
  runPaints(1);
  ASSERT_EQ(clientWidth, 220);
  int mostLines = 0;
  for (int32_t slot = 0; slot < GROUP_COUNT * CLASSES_PER_GROUP; ++slot) {
    const std::string text = std::string("results: ") +
                             classLabel(slot / CLASSES_PER_GROUP, slot % CLASSES_PER_GROUP) +
                             " 100.0 confidence";
    SCOPED_TRACE(text);
    // Word by word, as many as fit.
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      std::string piece = text.substr(at, end == std::string::npos ? end : end - at);
      while (end != std::string::npos) {
        const size_t next = text.find(' ', end + 1);
        const std::string longer = text.substr(at, next == std::string::npos ? next : next - at);
        if (shim().display->textWidth(longer) > clientWidth) break;
        piece = longer;
        end = next;
      }
      ASSERT_LE(shim().display->textWidth(piece), clientWidth) << piece;
      pieces.push_back(piece);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    mostLines = std::max(mostLines, static_cast<int>(pieces.size()));
    ASSERT_LE(13 * static_cast<int>(pieces.size()), clientHeight);
    std::vector<std::vector<std::pair<int, int>>> alone;
    textFormat = 0;
    for (const std::string& piece : pieces) {
      line = piece;
      runPaints(1);
      alone.push_back(blackPixels(window, 0));
    }
    textFormat = DT_WORDBREAK;
    line = text;
    runPaints(1);
    for (size_t i = 0; i < pieces.size(); ++i)
      EXPECT_EQ(blackPixels(window, 13 * static_cast<int>(i)), alone[i]) << pieces[i];
    EXPECT_TRUE(blackPixels(window, 13 * static_cast<int>(pieces.size())).empty());
  }
  EXPECT_GE(mostLines, 2) << "some answers are wider than the window";
  expectScreenShowsClient();
}

TEST_F(OnDisplay, AnExposedPartIsSentAgain) {
  // Cleared to the white background by the server, as when a window that
  // covered it goes away; the server reports it as exposed.
  XClearArea(other, xWindow, 50, 30, 40, 20, True);
  XSync(other, False);
  winshimSyncDisplay();
  WinshimDisplayTraffic before = winshimDisplayTraffic();
  runPaints(1);
  WinshimDisplayTraffic sent = winshimDisplayTraffic() - before;
  EXPECT_EQ(sent.images, 1);
  EXPECT_EQ(sent.pixels, 40 * 20);
  expectScreenShowsClient();
  expectClientShowsPicture();
}

TEST_F(OnDisplay, ANewSizeIsSentWhole) {
  XResizeWindow(other, xWindow, 200, 120);
  XSync(other, False);
  winshimSyncDisplay();
  WinshimDisplayTraffic before = winshimDisplayTraffic();
  runPaints(1);
  EXPECT_EQ(clientWidth, 200);
  EXPECT_EQ(clientHeight, 120);
  WinshimDisplayTraffic sent = winshimDisplayTraffic() - before;
  EXPECT_EQ(sent.images, 1);
  EXPECT_EQ(sent.pixels, 200 * 120);
  expectScreenShowsClient();
  expectClientShowsPicture();
}

TEST_F(OnDisplay, FramesGoThroughSharedMemoryWhereTheServerHasIt) {
  WinshimDisplayTraffic total = winshimDisplayTraffic();
  ASSERT_GT(total.images, 0);
  if (XShmQueryExtension(other)) {
    EXPECT_EQ(total.sharedImages, total.images);
  } else {
    EXPECT_EQ(total.sharedImages, 0);
  }
}

TEST_F(OnDisplay, AWindowDestroyedByAnotherClientGetsWmDestroy) {
  XDestroyWindow(other, xWindow);
  XSync(other, False);
  winshimSyncDisplay();
  MSG message{};
  BOOL got = TRUE;
  for (int n = 0; n < 1000 && (got = GetMessageA(&message, nullptr, 0, 0)) > 0; ++n) {
    DispatchMessageA(&message);
  }
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(destroys, 1);
  EXPECT_FALSE(winshimWindowExists(window));
}

}  // namespace
