// winshim without a display: message order, repaint coalescing, closing,
// size reports and the stretched copy.
#include <gtest/gtest.h>
#include <windows.h>
#include <winshim/test_hooks.h>

#include <utility>
#include <vector>

namespace {

// Drives winshim through the Win32 calls a program would make, with the test hooks supplying
// input, expired timers and close requests. In the MessageLoop tests the window procedure logs
// what it receives in two globals; the fixture creates and shows a window, keeps the messages this
// caused, and empties the logs so that a test sees just its own. The StretchBlt tests paint
// directly between BeginPaint and EndPaint and read back the client pixels.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> seen;
std::vector<RECT> painted;

LRESULT CALLBACK testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Logged before it is handled, so a message sent while another is being handled stands after it:
  // the WM_ERASEBKGND from BeginPaint follows its WM_PAINT.
  seen.push_back({message, wParam, lParam});
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      painted.push_back(paint.rcPaint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(3);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

std::vector<UINT> messagesSeen() {
  std::vector<UINT> messages;
  for (const Seen& s : seen) messages.push_back(s.message);
  return messages;
}

class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    winshimUseHeadless();
    winshimReset();
    seen.clear();
    painted.clear();
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = testProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = "Test";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "Test", "title", WS_OVERLAPPEDWINDOW, 10, 20, 64, 48, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetTimer(window, 5, 16, nullptr);
    ShowWindow(window, SW_SHOW);
    // Paints at once instead of through the queue, so that no update area from showing the window
    // is left to mix with a test's own.
    UpdateWindow(window);
    creation = messagesSeen();
    // The second message is expected to be WM_SIZE; the length check keeps a short log from being
    // read past its end, and the comparison of `creation` then reports it.
    firstSize = seen.size() > 1 ? seen[1].lParam : 0;
    seen.clear();
    painted.clear();
  }
  void TearDown() override { winshimReset(); }

  // Takes one message and hands it to the window, as the program's loop does.
  MSG next() {
    MSG message{};
    // EXPECT, since googletest's ASSERT macros need a function returning void. GetMessageA gives
    // FALSE for WM_QUIT, so the end of the loop has to be read without this helper.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    DispatchMessageA(&message);
    return message;
  }

  HWND window = nullptr;
  std::vector<UINT> creation;
  LPARAM firstSize = 0;
};

TEST_F(MessageLoop, CreateAndSizeArriveInsideCreationBeforeAnyPaint) {
  ASSERT_EQ(creation, (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_PAINT, WM_ERASEBKGND}));
  // WM_SIZE packs the height in the high word and the width in the low one: 48 * 65536 + 64 =
  // 3145792.
  EXPECT_EQ(firstSize, (48 << 16) | 64);
  winshimResizeClient(window, 64, 48);  // no change, no report
  winshimResizeClient(window, 300, 2);
  // The test has taken nothing from the queue, so this report must have been sent directly, within
  // the resize call.
  ASSERT_EQ(messagesSeen(), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(seen[0].lParam, (2 << 16) | 300);
}

TEST_F(MessageLoop, InputComesFirstThenOneCoalescedPaintThenTheTimer) {
  RECT a{5, 5, 10, 10}, b{20, 2, 30, 8};
  InvalidateRect(window, &a, FALSE);
  InvalidateRect(window, &b, FALSE);
  // The timer is made due before the keys are posted, so the order below comes from the kind of
  // message and not from the order of arrival.
  winshimExpireTimers();
  winshimPostInput(window, WM_KEYDOWN, VK_TAB, 0x000F0001);
  winshimPostInput(window, WM_KEYDOWN, VK_TAB, 0x400F0001);  // repeated
  seen.clear();
  EXPECT_EQ(next().message, WM_KEYDOWN);
  EXPECT_EQ(next().message, WM_KEYDOWN);
  EXPECT_EQ(next().message, WM_PAINT);
  EXPECT_EQ(next().message, WM_TIMER);
  // Index 3 holds only because neither rectangle asked for an erase: a WM_ERASEBKGND would be
  // logged after WM_PAINT and move the timer to 4.
  EXPECT_EQ(seen[3].wParam, 5u);
  ASSERT_EQ(painted.size(), 1u);
  // The box around both rectangles: left min(5, 20), top min(5, 2), right max(10, 30), bottom
  // max(10, 8).
  EXPECT_EQ(
      (std::vector<LONG>{painted[0].left, painted[0].top, painted[0].right, painted[0].bottom}),
      (std::vector<LONG>{5, 2, 30, 10}));
}

TEST_F(MessageLoop, EraseUsesTheClassBrushOnlyWhenAsked) {
  // Showing the window erased all of it.
  int width = 0, height = 0;
  for (uint32_t pixel : winshimClientPixels(window, &width, &height)) ASSERT_EQ(pixel, 0x808080u);

  InvalidateRect(window, nullptr, FALSE);
  next();
  EXPECT_EQ(messagesSeen(), (std::vector<UINT>{WM_PAINT}));

  RECT corner{0, 0, 4, 4};
  InvalidateRect(window, &corner, TRUE);
  seen.clear();
  next();
  EXPECT_EQ(messagesSeen(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  EXPECT_EQ(painted.back().right, 4);
  EXPECT_EQ(painted.back().bottom, 4);

  // An erase once asked for stays asked for, whatever later invalidations ask.
  InvalidateRect(window, &corner, TRUE);
  InvalidateRect(window, nullptr, FALSE);
  seen.clear();
  next();
  EXPECT_EQ(messagesSeen(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(MessageLoop, CloseDestroysTheWindowAndTheLoopEndsWithTheQuitCode) {
  winshimPostInput(window, WM_KEYDOWN, VK_SPACE, 0);
  winshimRequestClose(window);
  // Closing takes effect within the call: the window is gone and WM_DESTROY logged before the loop
  // takes another message.
  EXPECT_FALSE(winshimWindowExists(window));
  EXPECT_EQ(messagesSeen().back(), WM_DESTROY);
  EXPECT_EQ(next().message, WM_KEYDOWN);  // what was queued still comes first
  MSG message{};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
}

TEST(StretchBlt, CopiesTheNearestSourcePixel) {
  winshimUseHeadless();
  winshimReset();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "Plain";
  RegisterClassA(&windowClass);
  // Which source column (row) lands at each listed client x (y): every one of
  // them for the small targets, the seams between source pixels for the
  // window's own 220 x 250.
  struct Case {
    int sourceWidth, sourceHeight, width, height;
    std::vector<std::pair<int, int>> columns, rows;  // (client x, source x), (client y, source y)
  };
  // The expected pairs follow floor(x * source / target): for 32 onto 220, x = 6 gives 192 / 220,
  // column 0, and x = 7 gives 224 / 220, column 1.
  const Case cases[] = {
      {32,
       32,
       220,
       250,
       {{0, 0}, {6, 0}, {7, 1}, {13, 1}, {14, 2}, {213, 30}, {214, 31}, {219, 31}},
       {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {242, 30}, {243, 31}, {249, 31}}},
      {32,
       32,
       64,
       64,
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {62, 31}, {63, 31}},
       {{0, 0}, {1, 0}, {63, 31}}},
      {3,
       2,
       7,
       5,
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {32,
       32,
       7,
       5,
       {{0, 0}, {1, 4}, {2, 9}, {3, 13}, {4, 18}, {5, 22}, {6, 27}},
       {{0, 0}, {1, 6}, {2, 12}, {3, 19}, {4, 25}}},
  };
  for (const Case& c : cases) {
    HWND window = CreateWindowExA(0, "Plain", "", 0, 0, 0, c.width, c.height, nullptr, nullptr,
                                  nullptr, nullptr);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, c.sourceWidth, c.sourceHeight);
    std::vector<uint32_t> source(static_cast<size_t>(c.sourceWidth * c.sourceHeight));
    // Each pixel holds its own value, so a wrong row or column shows. The largest, 1023 * 977 =
    // 999471, stays below 2^24 and leaves the top byte, masked off in the comparison, unchanged.
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = 0xAB000000u | static_cast<uint32_t>(i * 977);
    EXPECT_EQ(SetBitmapBits(bitmap, static_cast<DWORD>(source.size() * 4), source.data()),
              static_cast<LONG>(source.size() * 4));
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ASSERT_TRUE(StretchBlt(dc, 0, 0, c.width, c.height, memory, 0, 0, c.sourceWidth, c.sourceHeight,
                           SRCCOPY));
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, previous);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(bitmap));
    EndPaint(window, &paint);

    int width = 0, height = 0;
    std::vector<uint32_t> client = winshimClientPixels(window, &width, &height);
    for (const auto& [y, row] : c.rows)
      for (const auto& [x, column] : c.columns) {
        const size_t from = static_cast<size_t>(row * c.sourceWidth + column);
        ASSERT_EQ(client[static_cast<size_t>(y * width + x)], source[from] & 0xFFFFFFu)
            << c.width << "x" << c.height << " at " << x << ", " << y;
      }
  }
  winshimReset();
}

// The same copy again redraws what was drawn over the picture since (here
// the erase of the paint), and only that.
TEST(StretchBlt, TheSameCopyAgainRedrawsWhatWasDrawnOverIt) {
  winshimUseHeadless();
  winshimReset();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  windowClass.lpszClassName = "Erased";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "Erased", "", 0, 0, 0, 8, 6, nullptr, nullptr, nullptr, nullptr);
  const uint32_t source[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  // Each call makes and deletes its own bitmap and memory context, so a repeated copy has equal
  // pixels but no shared source object.
  auto paintPicture = [&] {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
    SetBitmapBits(bitmap, sizeof source, source);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(StretchBlt(dc, 0, 0, 8, 6, memory, 0, 0, 2, 2, SRCCOPY));
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    EndPaint(window, &paint);
    int width = 0, height = 0;
    return winshimClientPixels(window, &width, &height);
  };
  const std::vector<uint32_t> first = paintPicture();
  ASSERT_EQ(first.size(), 48u);
  EXPECT_EQ(first[0], 0x102030u);
  // Pixel 47 is x = 7, y = 5, the last of 8 x 6; 7 * 2 / 8 and 5 * 2 / 6 both round down to 1, the
  // last source pixel.
  EXPECT_EQ(first[47], 0xA0B0C0u);
  EXPECT_EQ(paintPicture(), first) << "with nothing drawn over it";
  InvalidateRect(window, nullptr, TRUE);  // the next paint erases it grey first
  EXPECT_EQ(paintPicture(), first) << "after the erase";
  winshimReset();
}

}  // namespace
