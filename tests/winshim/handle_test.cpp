// winshim's handle checks: the handle of a destroyed window, a deleted
// object or a released device context is refused with the call's failure
// value, and nothing reads the record it once stood for (run under the
// sanitizer build, such a read fails the test).
#include <gtest/gtest.h>
#include <windows.h>
#include <winshim/test_hooks.h>

#include <functional>
#include <vector>

namespace {

// One entry per message the procedure hears, in order of arrival. The handle is only compared,
// never used for a call, so an entry still counts after its window is destroyed.
struct Delivered {
  HWND window;
  UINT message;
};
std::vector<Delivered> delivered;
UINT closeOn = 0;  // the message at which the procedure closes its own window

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before anything else, so the message that closes the window is in the list ahead of
  // the WM_DESTROY sent from inside its handling.
  delivered.push_back({window, message});
  // The default answer to WM_CLOSE destroys the window and re-enters this procedure with
  // WM_DESTROY before returning. The code below then goes on with a handle that has just become
  // stale, which the calls must refuse.
  if (message == closeOn) DefWindowProcA(window, WM_CLOSE, 0, 0);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class Handles : public ::testing::Test {
 protected:
  void SetUp() override {
    winshimUseHeadless();
    winshimReset();
    // Emptied after the reset, so nothing delivered up to here counts in the test. Tests that call
    // SetUp again rely on this and on closeOn going back to 0.
    delivered.clear();
    closeOn = 0;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = recordingProcedure;
    // Grey differs from the white bitmap the first test draws, so a blit that reaches the window
    // changes its pixels.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = "Handles";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
  }
  void TearDown() override { winshimReset(); }

  static HWND create() {
    return CreateWindowExA(0, "Handles", "", 0, 0, 0, 8, 6, nullptr, nullptr, nullptr, nullptr);
  }

  // Adds each comparison as 0 or 1. Matching by handle value works for destroyed windows too.
  static size_t messagesTo(HWND window) {
    size_t count = 0;
    for (const Delivered& d : delivered) count += d.window == window;
    return count;
  }
};

// Makes one stale handle of each kind beside live ones, runs every call on the stale ones, then
// checks that no message arrived and no pixel changed. The failure value is 0 throughout: FALSE, a
// null handle or a zero count.
TEST_F(Handles, EveryCallRefusesAStaleHandleWithItsFailureValue) {
  HWND window = create();
  ShowWindow(window, SW_SHOW);
  HWND closed = create();
  winshimRequestClose(closed);
  ASSERT_FALSE(winshimWindowExists(closed));

  PAINTSTRUCT finished;
  HDC released = BeginPaint(window, &finished);
  ASSERT_NE(released, nullptr);
  EndPaint(window, &finished);
  PAINTSTRUCT paint;
  // This second paint stays open until the end of the test, so the table has a live context to
  // pair with stale handles.
  HDC screen = BeginPaint(window, &paint);
  ASSERT_NE(screen, released);  // each paint has a context of its own

  HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
  const uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  // Four pixels of 4 bytes each, 16 in all, fill the 2 x 2 bitmap.
  SetBitmapBits(bitmap, sizeof white, white);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP deletedBitmap = CreateCompatibleBitmap(screen, 2, 2);
  ASSERT_TRUE(DeleteObject(deletedBitmap));
  HDC deletedMemory = CreateCompatibleDC(screen);
  ASSERT_TRUE(DeleteDC(deletedMemory));

  int width = 0, height = 0;
  const std::vector<uint32_t> before = winshimClientPixels(window, &width, &height);
  // Taken after the window is closed, so its own WM_DESTROY is already in the count and only later
  // messages would raise it.
  const size_t toClosed = messagesTo(closed);
  RECT rect{0, 0, 8, 6};
  PAINTSTRUCT unused{};
  // A zero from DispatchMessageA proves little, as a live window's default answer to a key is zero
  // too. The message count after the table shows whether the procedure was reached.
  MSG key{closed, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  struct Case {
    const char* call;
    std::function<long long()> run;
  };
  const Case cases[] = {
      {"ShowWindow", [&] { return ShowWindow(closed, SW_SHOW); }},
      {"UpdateWindow", [&] { return UpdateWindow(closed); }},
      {"SetWindowPos", [&] { return SetWindowPos(closed, HWND_TOP, 1, 1, 4, 4, 0); }},
      {"SetTimer", [&] { return static_cast<long long>(SetTimer(closed, 1, 16, nullptr)); }},
      {"InvalidateRect", [&] { return InvalidateRect(closed, nullptr, TRUE); }},
      {"BeginPaint", [&] { return handleValue(BeginPaint(closed, &unused)); }},
      {"DefWindowProcA", [&] { return DefWindowProcA(closed, WM_ERASEBKGND, 0, 0); }},
      {"DispatchMessageA", [&] { return DispatchMessageA(&key); }},
      {"DrawTextA, released", [&] { return DrawTextA(released, "x", -1, &rect, 0); }},
      {"CreateCompatibleBitmap, released",
       [&] { return handleValue(CreateCompatibleBitmap(released, 2, 2)); }},
      {"CreateCompatibleBitmap, deleted",
       [&] { return handleValue(CreateCompatibleBitmap(deletedMemory, 2, 2)); }},
      {"CreateCompatibleDC, released", [&] { return handleValue(CreateCompatibleDC(released)); }},
      {"SelectObject, deleted context",
       [&] { return handleValue(SelectObject(deletedMemory, bitmap)); }},
      {"SelectObject, deleted bitmap",
       [&] { return handleValue(SelectObject(memory, deletedBitmap)); }},
      {"SetBitmapBits", [&] { return SetBitmapBits(deletedBitmap, sizeof white, white); }},
      {"StretchBlt, released target",
       [&] { return StretchBlt(released, 0, 0, 8, 6, memory, 0, 0, 2, 2, SRCCOPY); }},
      {"StretchBlt, deleted source",
       [&] { return StretchBlt(screen, 0, 0, 8, 6, deletedMemory, 0, 0, 2, 2, SRCCOPY); }},
      {"DeleteDC twice", [&] { return DeleteDC(deletedMemory); }},
      {"DeleteObject twice", [&] { return DeleteObject(deletedBitmap); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), 0) << c.call;
  EXPECT_EQ(messagesTo(closed), toClosed) << "a destroyed window heard a message";
  EXPECT_EQ(winshimClientPixels(window, &width, &height), before) << "a stale handle drew";

  // The live handles of the same calls still work.
  EXPECT_NE(SelectObject(memory, bitmap), nullptr);
  EXPECT_TRUE(StretchBlt(screen, 0, 0, 8, 6, memory, 0, 0, 2, 2, SRCCOPY));
  // The 2 x 2 bitmap covers the 8 x 6 client area, 4 x 3 per pixel, so the first pixel turns from
  // grey to white.
  EXPECT_EQ(winshimClientPixels(window, &width, &height)[0], 0xFFFFFFu);
  EXPECT_NE(DrawTextA(screen, "x", -1, &rect, 0), 0);
  EXPECT_TRUE(EndPaint(window, &paint));
  EXPECT_EQ(DrawTextA(screen, "x", -1, &rect, 0), 0) << "EndPaint released its context";
}

// A bitmap can be held by one context at a time and cannot be deleted while held. Deleting the
// holding context frees it. Deleting a stock object reports success but leaves it usable.
TEST_F(Handles, AnObjectIsDeletedOnceAndOnlyWhenNoContextHoldsIt) {
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 4, 4);
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  struct Step {
    const char* what;
    std::function<bool()> run;
    bool succeeds;
  };
  const Step steps[] = {
      {"select into the first context", [&] { return SelectObject(first, bitmap) != nullptr; },
       true},
      {"delete while selected", [&] { return DeleteObject(bitmap) != FALSE; }, false},
      {"select into a second context", [&] { return SelectObject(second, bitmap) != nullptr; },
       false},
      {"delete the holding context", [&] { return DeleteDC(first) != FALSE; }, true},
      {"delete the context twice", [&] { return DeleteDC(first) != FALSE; }, false},
      {"delete once free", [&] { return DeleteObject(bitmap) != FALSE; }, true},
      {"delete twice", [&] { return DeleteObject(bitmap) != FALSE; }, false},
      {"select the deleted bitmap", [&] { return SelectObject(second, bitmap) != nullptr; }, false},
      {"delete a stock brush", [&] { return DeleteObject(white) != FALSE; }, true},
      {"the stock brush stays", [&] { return SelectObject(second, white) != nullptr; }, true},
  };
  // The steps share their handles and each builds on the state left by the one before, so their
  // order matters.
  for (const Step& step : steps) EXPECT_EQ(step.run(), step.succeeds) << step.what;
  EXPECT_TRUE(DeleteDC(second));
}

TEST_F(Handles, HandlesMadeBeforeAResetStayRefusedAfterIt) {
  HWND old = create();
  HDC oldMemory = CreateCompatibleDC(nullptr);
  // Never selected into a context, so the later refusal to delete it can only come from the handle
  // being stale.
  HBITMAP oldBitmap = CreateCompatibleBitmap(oldMemory, 2, 2);
  SetUp();  // forgets everything and registers the class again
  HWND fresh = create();
  HDC freshMemory = CreateCompatibleDC(nullptr);
  HBITMAP freshBitmap = CreateCompatibleBitmap(freshMemory, 2, 2);
  // A new record may sit where an old one was; its handle is still new.
  EXPECT_NE(fresh, old);
  EXPECT_NE(freshMemory, oldMemory);
  EXPECT_NE(freshBitmap, oldBitmap);
  EXPECT_FALSE(winshimWindowExists(old));
  EXPECT_FALSE(ShowWindow(old, SW_SHOW));
  EXPECT_FALSE(DeleteObject(oldBitmap));
  EXPECT_FALSE(DeleteDC(oldMemory));
  // The new handles must work, or refusing everything after a reset would pass as well.
  EXPECT_TRUE(winshimWindowExists(fresh));
  EXPECT_TRUE(DeleteObject(freshBitmap));
  EXPECT_TRUE(DeleteDC(freshMemory));
}

// A window procedure may close its own window from inside any message; the
// call that sent the message then finds the window gone and stops using it.
TEST_F(Handles, AWindowClosedInsideItsOwnMessageIsGoneAfterIt) {
  for (UINT message : {WM_CREATE, WM_SIZE, WM_ERASEBKGND, WM_PAINT, WM_DESTROY}) {
    SetUp();
    // Set after SetUp, which clears it.
    closeOn = message;
    HWND made = create();
    if (message == WM_CREATE) {
      EXPECT_EQ(made, nullptr) << "a window gone while being created";
    }
    // Creation returns null in the WM_CREATE round, so the handle needed to search the recorded
    // messages comes from the hook.
    HWND window = winshimNewestWindow();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Nothing else in this round closes the window. The procedure then asks for a close while
    // already being destroyed, which must not bring a second WM_DESTROY.
    if (message == WM_DESTROY) winshimRequestClose(window);  // closing again inside it
    EXPECT_FALSE(winshimWindowExists(window)) << message;
    std::vector<UINT> afterDestroy;
    size_t destroys = 0;
    for (const Delivered& d : delivered) {
      if (d.window != window) continue;
      // Tested before the count goes up, so the first WM_DESTROY is not listed as following
      // itself. WM_SIZE, WM_DESTROY gives a count of 1 and an empty list; another WM_DESTROY would
      // give 2 and one entry.
      if (destroys) afterDestroy.push_back(d.message);
      destroys += d.message == WM_DESTROY;
    }
    EXPECT_EQ(destroys, 1u) << message;
    EXPECT_EQ(afterDestroy, std::vector<UINT>{}) << message;
  }
}

}  // namespace
