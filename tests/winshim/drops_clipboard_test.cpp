// winshim without a display: dropped files (counting, lengths, truncation,
// freeing), the clipboard's handles and their life, and the keys' state as
// of the message being handled.
#include <gtest/gtest.h>
#include <windows.h>
#include <winshim/test_hooks.h>

#include <string>
#include <vector>

namespace {

// Each test feeds the shim a drop, a clipboard content or key input, and checks what the Windows
// calls then answer. Drops and keys reach the window procedure through handle(), which runs the
// message loop; the procedure records them in these two vectors and the test reads them
// afterwards. The vectors outlive each fixture object, so SetUp empties them.
std::vector<HDROP> drops;
std::vector<bool> controlDown;  // at each key message

// Leaves a dropped handle unfreed, so the test can still query it after the loop. The control key
// is sampled here, inside the dispatch, because its state changes from one message to the next.
LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) drops.push_back(reinterpret_cast<HDROP>(wParam));
  if (message == WM_KEYDOWN || message == WM_KEYUP)
    controlDown.push_back(GetKeyState(VK_CONTROL) < 0);
  return DefWindowProcA(window, message, wParam, lParam);
}

class DropsAndClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    winshimUseHeadless();
    // Windows refuses a class name that is already registered, so the reset comes before the
    // registration that SetUp repeats for each test.
    winshimReset();
    drops.clear();
    controlDown.clear();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "Test";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "Test", "title", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetTimer(window, 1, 10, nullptr);  // GetMessageA then never waits for ever
  }

  // Runs the loop until it has handled `count` posted messages.
  void handle(int count) {
    MSG message;
    while (count > 0 && GetMessageA(&message, nullptr, 0, 0) > 0) {
      // Timer and paint messages are dispatched but not counted, as they can come between the
      // posted ones. TranslateMessage is left out, so a key press adds no WM_CHAR to the count.
      if (message.message != WM_TIMER && message.message != WM_PAINT) --count;
      DispatchMessageA(&message);
    }
  }

  HWND window = nullptr;
};

// The first call, without a buffer, gives the length without the terminator, hence the + 1; the
// second returns the characters copied, and the resize cuts the terminator off. For "/b": length
// 2, buffer 3, copied 2.
std::wstring path(HDROP drop, UINT index) {
  std::wstring text(DragQueryFileW(drop, index, nullptr, 0) + 1, L'\0');
  text.resize(DragQueryFileW(drop, index, text.data(), static_cast<UINT>(text.size())));
  return text;
}

TEST_F(DropsAndClipboard, ADropCountsCopiesTruncatesAndIsFreedOnce) {
  DragAcceptFiles(window, TRUE);
  // The two bytes C3 A9 are one character in UTF-8, so this path of 13 bytes is 12 wide characters
  // long.
  winshimDropFiles(window, {"/tmp/\xC3\xA9 x.png", "/b"});
  handle(1);
  ASSERT_EQ(drops.size(), 1u);
  HDROP drop = drops[0];
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 12u);
  EXPECT_EQ(DragQueryFileW(drop, 2, nullptr, 0), 0u);
  EXPECT_EQ(path(drop, 0), L"/tmp/\u00E9 x.png");
  EXPECT_EQ(path(drop, 1), L"/b");
  struct Case {
    UINT size;
    UINT copied;
    std::wstring text;
  };
  // The size includes the terminator, so at most size - 1 characters are copied: 12 loses the
  // final "g", 13 just fits.
  const Case cases[] = {{1, 0, L""},
                        {5, 4, L"/tmp"},
                        {12, 11, L"/tmp/\u00E9 x.pn"},
                        {13, 12, L"/tmp/\u00E9 x.png"},
                        {100, 12, L"/tmp/\u00E9 x.png"}};
  for (const Case& c : cases) {
    // The filling would show up in the comparison below if the terminator were not written.
    std::wstring buffer(100, L'#');
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), c.size), c.copied) << c.size;
    EXPECT_EQ(std::wstring(buffer.c_str()), c.text) << c.size;
  }
  std::wstring untouched(4, L'#');
  // With a buffer but size 0 the answer is 0, not the length, and not even a terminator is
  // written.
  EXPECT_EQ(DragQueryFileW(drop, 0, untouched.data(), 0), 0u);
  EXPECT_EQ(untouched, L"####");
  DragFinish(drop);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);
  DragFinish(drop);  // a second time: refused, nothing else freed
}

TEST_F(DropsAndClipboard, AWindowTakesDropsOnlyWhileItAcceptsFiles) {
  winshimDropFiles(window, {"/a"});
  DragAcceptFiles(window, TRUE);
  DragAcceptFiles(window, FALSE);
  winshimDropFiles(window, {"/b"});
  DragAcceptFiles(window, TRUE);
  winshimDropFiles(window, {"/c"});
  // One message is enough: had "/a" or "/b" been queued, it would be handled first and stand in
  // drops[0].
  handle(1);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(path(drops[0], 0), L"/c");
}

TEST_F(DropsAndClipboard, ClipboardHandlesLiveUntilItIsClosed) {
  const UINT png = RegisterClipboardFormatW(L"PNG");
  EXPECT_GE(png, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(L"PNG"), png);
  EXPECT_NE(RegisterClipboardFormatW(L"Other"), png);
  const std::vector<uint8_t> picture{0x89, 'P', 'N', 'G', 1, 2, 3};
  winshimSetClipboard(
      {{"image/png", picture},
       {"text/uri-list",
        {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'a', '%', '2', '0', 'b', '\r', '\n'}}});
  EXPECT_EQ(GetClipboardData(png), nullptr);  // not open
  EXPECT_TRUE(IsClipboardFormatAvailable(png));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIBV5));
  EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"Other")));

  ASSERT_TRUE(OpenClipboard(window));
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(uintptr_t{12345})));  // someone else
  HANDLE data = GetClipboardData(png);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetClipboardData(png), data);
  ASSERT_EQ(GlobalSize(data), picture.size());
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + picture.size()), picture);
  // FALSE here means that the lock count is zero, not that the call failed: the single GlobalLock
  // above is already undone.
  EXPECT_FALSE(GlobalUnlock(data));  // no lock left
  EXPECT_FALSE(GlobalUnlock(data));
  auto files = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0), 1u);
  // The URI's %20 has become a space, and the line end is not part of the path.
  EXPECT_EQ(path(files, 0), L"/a b");
  DragFinish(files);  // the clipboard's, not the caller's to free
  EXPECT_EQ(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0), 1u);
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
  ASSERT_TRUE(CloseClipboard());

  EXPECT_EQ(GlobalSize(data), 0u);
  EXPECT_EQ(GlobalLock(data), nullptr);
  EXPECT_EQ(DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_FALSE(CloseClipboard());
  // Opened again, the clipboard hands out new handles.
  ASSERT_TRUE(OpenClipboard(window));
  HANDLE again = GetClipboardData(png);
  EXPECT_NE(again, nullptr);
  EXPECT_NE(again, data);
  CloseClipboard();
}

TEST_F(DropsAndClipboard, AnEmptyClipboardOffersNothing) {
  ASSERT_TRUE(OpenClipboard(window));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
  EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(DropsAndClipboard, KeyStateIsThatOfTheMessageBeingHandled) {
  // All four are queued before the first is handled: the state follows the
  // messages as they are taken, not as they arrived.
  winshimPostInput(window, WM_KEYDOWN, VK_CONTROL, 1);
  winshimPostInput(window, WM_KEYDOWN, 'V', 1);
  winshimPostInput(window, WM_KEYUP, 'V', 1);
  winshimPostInput(window, WM_KEYUP, VK_CONTROL, 1);
  // A held key repeats its key-down; only the press toggles.
  winshimPostInput(window, WM_KEYDOWN, 'A', 1);
  // Bit 30 of lParam says that the key was already down, which marks a repeat.
  winshimPostInput(window, WM_KEYDOWN, 'A', 1 | LPARAM{1} << 30);
  winshimPostInput(window, WM_KEYUP, 'A', 1);
  // Nothing is handled yet, so the queued press does not show.
  EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0);
  handle(7);
  // The release of control already reads as up in its own message, the fourth; the last three
  // entries are the messages of 'A'.
  EXPECT_EQ(controlDown, (std::vector<bool>{true, true, true, false, false, false, false}));
  // The low bit is the toggle and a negative value means down. Had the repeat toggled too, 'A'
  // would be back at 0.
  EXPECT_EQ(GetKeyState('A'), 1);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 1);  // up, toggled once
  EXPECT_EQ(GetKeyState('V'), 1);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(0x1FF), 0);
}

}  // namespace
