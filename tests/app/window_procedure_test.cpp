// The window layer on winshim without a display: what the window procedure
// and the entry ask of the window system.
#include <gtest/gtest.h>
#include <winshim/test_hooks.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/picture_input.h"
#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "recognizer/messages.h"
#include "tests/support/scoped_group_step.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_group_source.h"
#include "tests/support/training_machine.h"

namespace {

std::vector<int32_t> trainedGroups;

// Leaves the network as it is, so a tick costs next to nothing and the list tells which groups the
// window asked for, and in which order.
void countingTrainer(int32_t group, GroupNetwork&) {
  trainedGroups.push_back(group);
}

// Filters the recorded calls and keeps their order. The result is a copy, so it still stands after
// winshimClearRecordedCalls; it is empty when the function was not called since the last clearing,
// which several tests rely on.
std::vector<ShimCall> callsNamed(const std::string& function) {
  std::vector<ShimCall> found;
  for (const ShimCall& call : winshimRecordedCalls()) {
    if (call.function == function) found.push_back(call);
  }
  return found;
}

using Args = std::vector<long long>;

// Gives each test a headless window system, a fresh shell and a recording that starts empty of
// earlier tests' calls. The window procedure takes no shell as an argument: tests steer it through
// the one programShell() returns and then read its effects from that shell and from the recorded
// calls.
class WindowProcedure : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    winshimUseHeadless();
    winshimReset();
    // Assigning replaces the contents of the one shell, not the object, so the reference held in
    // `shell` stays good. The group source has to be set after this, because the assignment drops
    // the one from the test before.
    programShell() = Shell{};
    programShell().training.groups = std::make_unique<TestGroupSource>(countingTrainer);
    trainedGroups.clear();
    winshimRecordCalls(true);
  }
  void TearDown() override {
    winshimRecordCalls(false);
    winshimReset();
    TempFolderTest::TearDown();
  }

  // Registers a class around the real window procedure and makes a window of it, without going
  // through runProgram. Creation messages are handled inside CreateWindowExA, so on return the
  // bank, the cleared picture and the timer are already there. Tests that count calls from a later
  // point clear the record first.
  HWND createWindow() {
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = WINDOW_CLASS_NAME;
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which a
    // function that returns a window cannot do.
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    HWND window =
        CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 200,
                        CW_USEDEFAULT, 250, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    return window;
  }

  Shell& shell = programShell();
};

TEST_F(WindowProcedure, CreationClearsThePicturePlacesTheWindowAcceptsDropsAndStartsTheTimer) {
  HWND window = createWindow();
  EXPECT_NE(shell.bank, nullptr);
  EXPECT_EQ(shell.image.width, 32);
  EXPECT_EQ(shell.image.height, 32);
  // All four bytes of a pixel are 255, the spare one too.
  for (uint8_t byte : shell.image.pixels) ASSERT_EQ(byte, 255);
  ASSERT_EQ(callsNamed("SetWindowPos").size(), 1u);
  // The arguments are window, insert-after, x, y, width, height and flags. Creation was asked for
  // a default x and width, so 200 and 220 can only come from the procedure's own placing.
  EXPECT_EQ(callsNamed("SetWindowPos")[0].args,
            (Args{handleValue(window), 0, 200, 200, 220, 250, 0}));
  ASSERT_EQ(callsNamed("SetTimer").size(), 1u);
  // Timer 1 fires every 16 milliseconds. The last 0 means no callback, so ticks arrive as WM_TIMER
  // messages.
  EXPECT_EQ(callsNamed("SetTimer")[0].args, (Args{handleValue(window), 1, 16, 0}));
  // Files dropped on it come as WM_DROPFILES.
  ASSERT_EQ(callsNamed("DragAcceptFiles").size(), 1u);
  EXPECT_EQ(callsNamed("DragAcceptFiles")[0].args, (Args{handleValue(window), 1}));
  // The size report of the new place reached the core.
  EXPECT_EQ(shell.state.clientWidth, 220);
  // No frame is taken off here: the headless client area is as large as the window, 220 x 250, and
  // later tests count on these numbers.
  EXPECT_EQ(shell.state.clientHeight, 250);
}

TEST_F(WindowProcedure, EveryKeyDownReturnsZeroAndStaysHere) {
  HWND window = createWindow();
  // A path in the test's own folder that nothing is written to, so no key can come upon real
  // training data.
  shell.training.path = pathOf("missing.bin");
  const WPARAM keys[] = {VK_TAB, VK_RETURN, VK_SPACE, 'A', '7', VK_ESCAPE, VK_F1, 0, 0xFFFF};
  winshimClearRecordedCalls();
  for (WPARAM key : keys) {
    EXPECT_EQ(windowProcedure(window, WM_KEYDOWN, key, 0x001C0001), 0) << key;
  }
  // Counts only the keys, because the record was cleared after creation. One key passed on to the
  // default procedure would show here.
  EXPECT_TRUE(callsNamed("DefWindowProcA").empty());
}

TEST_F(WindowProcedure, TimerTrainsThenAsksToRepaintTheTextRectWithoutErasing) {
  HWND window = createWindow();
  winshimClearRecordedCalls();
  EXPECT_EQ(windowProcedure(window, WM_TIMER, 1, 0), 0);
  // One tick trains one group, beginning with group 0.
  EXPECT_EQ(trainedGroups, (std::vector<int32_t>{0}));
  // Set by hand to spare the remaining groups. The next tick must train nothing, so the list stays
  // at one entry, yet it must still ask for a repaint.
  shell.state.ready = true;
  EXPECT_EQ(windowProcedure(window, WM_TIMER, 7, 0), 0);  // any timer identifier
  EXPECT_EQ(trainedGroups.size(), 1u);
  auto invalidations = callsNamed("InvalidateRect");
  ASSERT_EQ(invalidations.size(), 2u);
  for (const ShimCall& call : invalidations) {
    // The rectangle is recorded as its four edges, 0, 0, 220, 250, after the window. FALSE keeps
    // the background from being wiped white before each repaint, which would flicker at every
    // tick.
    EXPECT_EQ(call.args, (Args{handleValue(window), 0, 0, 220, 250, FALSE}));
  }
}

TEST_F(WindowProcedure, SizeTakesTheLowAndHighSixteenBitsUnsigned) {
  HWND window = createWindow();
  struct Case {
    LPARAM lParam;
    int32_t width, height;
  };
  // Width is the low half, height the high one. 0x8000FFFF gives 65535 and 32768, where a signed
  // reading would give -1 and -32768. The unsigned constants widen to LPARAM without spreading
  // their top bit.
  const Case cases[] = {
      {0x00FA00DC, 220, 250},
      {static_cast<LPARAM>(0xFFFF0001u), 1, 65535},
      {static_cast<LPARAM>(0x8000FFFFu), 65535, 32768},
      {0, 0, 0},
      {static_cast<LPARAM>(0x123456789LL), 0x6789, 0x2345},  // bits above 32 are not looked at
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowProcedure(window, WM_SIZE, 2, c.lParam), 0);
    EXPECT_EQ(shell.state.clientWidth, c.width);
    EXPECT_EQ(shell.state.clientHeight, c.height);
    // The text rectangle follows the client area at once; it is also what a tick asks to repaint.
    EXPECT_EQ(shell.state.textRect.right, c.width);
    EXPECT_EQ(shell.state.textRect.bottom, c.height);
  }
}

TEST_F(WindowProcedure, OtherMessagesGoToTheDefaultProcedure) {
  HWND window = createWindow();
  // Gives the window an invalid part with erasing asked for, so that the WM_ERASEBKGND case below
  // has something to erase and answers 1.
  InvalidateRect(window, nullptr, TRUE);
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
  };
  const Case cases[] = {
      {WM_MOVE, 0, 0x00C800C8, 0},
      {WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u), 0},
      {WM_SYSKEYDOWN, VK_MENU, 0x20380001, 0},
      {0x0400, 12, -5, 0},
      {WM_ERASEBKGND, 0, 0, 1},  // the class brush erased the invalid part
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the count of one below belongs to this message alone.
    winshimClearRecordedCalls();
    EXPECT_EQ(windowProcedure(window, c.message, c.wParam, c.lParam), c.result) << c.message;
    auto defaults = callsNamed("DefWindowProcA");
    ASSERT_EQ(defaults.size(), 1u) << c.message;
    // The default procedure must get all parameters unchanged, a negative lParam such as -5
    // included.
    EXPECT_EQ(defaults[0].args,
              (Args{handleValue(window), c.message, static_cast<long long>(c.wParam), c.lParam}));
  }
}

TEST_F(WindowProcedure, PaintStretchesThePictureThenDrawsTheTextLine) {
  HWND window = createWindow();
  // Gives each pixel a colour that tells its place, so a swapped axis or channel shows. Pixel 33,
  // for one, is column 1, row 1: blue 8, green 8, red 33 % 7 = 5.
  for (int q = 0; q < 1024; ++q) {
    shell.image.pixels[4 * q] = static_cast<uint8_t>(q % 32 * 8);      // blue: column
    shell.image.pixels[4 * q + 1] = static_cast<uint8_t>(q / 32 * 8);  // green: row
    shell.image.pixels[4 * q + 2] = static_cast<uint8_t>(q % 7);       // red
    shell.image.pixels[4 * q + 3] = 0x99;                              // spare
  }
  // Neither 100 nor 70 is a multiple of 32, so picture pixels cover unequal numbers of client
  // pixels and the rounding gets tested.
  winshimResizeClient(window, 100, 70);
  winshimClearRecordedCalls();
  EXPECT_EQ(windowProcedure(window, WM_PAINT, 0, 0), 0);

  std::vector<std::string> order;
  for (const ShimCall& call : winshimRecordedCalls()) order.push_back(call.function);
  // The positions in this list are the indexes used below. The order matters: the second
  // SelectObject puts the old bitmap back, since a bitmap still selected into a device context
  // cannot be deleted, and the text comes after the picture or it would be painted over.
  EXPECT_EQ(order, (std::vector<std::string>{"BeginPaint", "CreateCompatibleBitmap",
                                             "SetBitmapBits", "CreateCompatibleDC", "SelectObject",
                                             "StretchBlt", "SelectObject", "DeleteDC",
                                             "DeleteObject", "DrawTextA", "EndPaint"}));
  const auto& calls = winshimRecordedCalls();
  // Handles differ from run to run, so each is read from one call and compared with the others.
  // The bitmap is taken from DeleteObject, which proves that the one filled and selected is also
  // the one deleted.
  long long paintContext = calls[1].args[0];
  long long bitmap = calls[8].args[0];
  long long memory = calls[4].args[0];
  EXPECT_EQ(calls[1].args, (Args{paintContext, 32, 32}));
  EXPECT_EQ(calls[3].args, (Args{paintContext}));
  // 4096 bytes are 32 x 32 pixels of 4 bytes.
  EXPECT_EQ(calls[2].args, (Args{bitmap, 4096}));
  EXPECT_EQ(calls[4].args[1], bitmap);
  // The target comes first, the whole 100 x 70 client area, then the memory context and the whole
  // 32 x 32 picture.
  EXPECT_EQ(calls[5].args, (Args{paintContext, 0, 0, 100, 70, memory, 0, 0, 32, 32, SRCCOPY}));
  EXPECT_EQ(calls[6].args[0], memory);
  EXPECT_NE(calls[6].args[1], bitmap);  // the bitmap that was there before
  EXPECT_EQ(calls[7].args, (Args{memory}));
  EXPECT_EQ(calls[9].args, (Args{paintContext, -1, 0, 0, 100, 70, DT_WORDBREAK}));
  // No tick has run yet, so the line speaks of the first group.
  EXPECT_EQ(calls[9].text, "Loading Training data 1 of 20");

  int width = 0, height = 0;
  std::vector<uint32_t> client = winshimClientPixels(window, &width, &height);
  ASSERT_EQ(width, 100);
  ASSERT_EQ(height, 70);
  // Client pixel (x, y) and the picture's column and row that land there.
  const struct {
    // The column is x * 32 / 100 and the row y * 32 / 70, both rounded down. Client (96, 67) gives
    // 30.72 and 30.63, so 30 and 30; one pixel further, (97, 68) gives 31.04 and 31.09, so 31 and
    // 31.
    int x, y, column, row;
  } places[] = {{0, 0, 0, 0},     {3, 2, 0, 0},     {4, 3, 1, 1},    {50, 35, 16, 16},
                {96, 67, 30, 30}, {97, 68, 31, 31}, {99, 69, 31, 31}};
  for (const auto& p : places) {
    const int q = p.row * 32 + p.column;
    // Red, green, blue from the high byte down. Client (4, 3) shows pixel 33, so 0x050808. The top
    // byte is 0: the spare 0x99 must not come through.
    const uint32_t expected =
        static_cast<uint32_t>((q % 7) << 16 | (p.row * 8) << 8 | (p.column * 8));
    EXPECT_EQ(client[static_cast<size_t>(p.y * width + p.x)], expected) << p.x << ", " << p.y;
  }
}

// Without training data the real trainer reads nothing: the ticks count
// through the groups and the painted line then names the file and the reason.
// The Linux program shows no box (its standard error says it).
TEST_F(WindowProcedure, WithoutTrainingDataTheLineSaysSoAfterTheTicks) {
  shell.training.groups.reset();  // the source the program chooses
  shell.training.path = pathOf("data/train.bin");
  ::testing::internal::CaptureStderr();
  HWND window = createWindow();
  // Two ticks more than there are groups. The error text below has to be exactly one line, so the
  // extra ticks must not say it again.
  for (int tick = 0; tick < GROUP_COUNT + 2; ++tick) windowProcedure(window, WM_TIMER, 1, 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string line = "No training data: " + shell.training.path +
                           " (No such file or directory); " +
                           noTrainingDataHint(shell.training.path);
  EXPECT_EQ(errors, line + "\n");
  winshimClearRecordedCalls();
  // Return is pressed to show that it does not replace the reason. The painted text breaks the
  // line around the path and leaves out the hint that standard error gets.
  windowProcedure(window, WM_KEYDOWN, VK_RETURN, 0);
  windowProcedure(window, WM_PAINT, 0, 0);
  const auto texts = callsNamed("DrawTextA");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text,
            "No training data:\n" + shell.training.path + "\n(No such file or directory)");
  EXPECT_TRUE(callsNamed("MessageBoxA").empty());
}

// The forced failure holds for one call only. The box has no owner window, its caption is recorded
// before the `|`, and the entry still returns 0, unlike the two failures below.
TEST_F(WindowProcedure, EntryShowsTheBoxWhenTheClassCannotBeRegistered) {
  winshimFailNextCall("RegisterClassA");
  EXPECT_EQ(runProgram(nullptr, SW_SHOWDEFAULT), 0);
  auto boxes = callsNamed("MessageBoxA");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].args, (Args{0, MB_ICONERROR}));
  EXPECT_EQ(boxes[0].text, "NeuralNetwork|Program requires Windows NT!");
  EXPECT_TRUE(callsNamed("CreateWindowExA").empty());
}

TEST_F(WindowProcedure, EntryEndsWithAFailureWhenTheWindowCannotBeMade) {
  winshimFailNextCall("CreateWindowExA");
  EXPECT_NE(runProgram(nullptr, SW_SHOWDEFAULT), 0);
  // The entry must stop at the failed creation and not go on to show a null window.
  EXPECT_TRUE(callsNamed("ShowWindow").empty());
}

TEST_F(WindowProcedure, EntryEndsWithAFailureWhenTheMessageLoopFails) {
  // No quit message arrived, so there is no exit code to take from one.
  winshimFailNextCall("GetMessageA");
  // A failed GetMessageA returns -1, not 0, so a loop that only tested for zero would run on.
  EXPECT_EQ(runProgram(nullptr, SW_SHOWDEFAULT), 1);
}

// The whole entry: twenty ticks train groups 0 to 19, a key pressed while a
// tick trains is handled before the next tick, and closing ends with 0.
void closingTrainer(int32_t group, GroupNetwork& network) {
  // Still records the group, so the test can check the whole order afterwards.
  countingTrainer(group, network);
  Shell& shell = programShell();
  // A trainer is given no window, so it asks winshim for the latest one.
  HWND window = winshimNewestWindow();
  if (group == 0) {
    // Blackens the picture and posts Space, which clears it to 255. The key is posted while group
    // 0 is in training, so the first byte is 255 at group 1 only if the loop took the key before
    // the next tick.
    std::memset(shell.image.pixels, 0, sizeof shell.image.pixels);
    winshimPostInput(window, WM_KEYDOWN, VK_SPACE, 0x00390001);
  }
  if (group == 1) {
    EXPECT_EQ(shell.image.pixels[0], 255) << "Space waited past the next tick";
  }
  // Asked for inside the last group's tick, so the loop ends with all twenty trained.
  if (group == 19) winshimRequestClose(window);
}

TEST_F(WindowProcedure, EntryRunsTheScheduleAndEndsWhenTheWindowCloses) {
  shell.training.groups = std::make_unique<TestGroupSource>(closingTrainer);
  // Not null, so that it can be followed into the class, the icon and the window, and told from a
  // null passed by mistake.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
  EXPECT_EQ(runProgram(instance, SW_SHOWNORMAL), 0);
  EXPECT_EQ(trainedGroups.size(), 20u);
  for (size_t i = 0; i < trainedGroups.size(); ++i) EXPECT_EQ(trainedGroups[i], int32_t(i));

  auto registrations = callsNamed("RegisterClassA");
  ASSERT_EQ(registrations.size(), 1u);
  // The arguments follow the fields of WNDCLASSA: style, procedure, two counts of extra bytes,
  // instance, icon, cursor, brush, menu name. The class name is recorded as text. Entries 5 and 6,
  // the icon and cursor handles, are checked through their loading calls instead.
  const Args& r = registrations[0].args;
  EXPECT_EQ(r[0], CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(r[1], handleValue(reinterpret_cast<const void*>(windowProcedure)));
  EXPECT_EQ((Args{r[2], r[3], r[4], r[8]}), (Args{0, 0, handleValue(instance), 0}));
  EXPECT_EQ(r[7], handleValue(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(registrations[0].text, "NeuralNetwork");
  // The program's own icon, from its own file.
  EXPECT_EQ(callsNamed("LoadIconA")[0].args,
            (Args{handleValue(instance), handleValue(MAKEINTRESOURCEA(PROGRAM_ICON))}));
  EXPECT_EQ(callsNamed("LoadCursorA")[0].args, (Args{0, handleValue(IDC_ARROW)}));

  auto creations = callsNamed("CreateWindowExA");
  ASSERT_EQ(creations.size(), 1u);
  // x and width are left to the system here, while y is 200 and height 250; the procedure sets the
  // final place during creation.
  EXPECT_EQ(creations[0].args, (Args{0, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 200, CW_USEDEFAULT, 250,
                                     0, 0, handleValue(instance), 0}));
  EXPECT_EQ(creations[0].text, "NeuralNetwork|Neural Network Number Recognition");
  ASSERT_EQ(callsNamed("ShowWindow").size(), 1u);
  EXPECT_EQ(callsNamed("ShowWindow")[0].args[1], SW_SHOWNORMAL);

  // The first paint, from UpdateWindow, already knows the client size.
  auto texts = callsNamed("DrawTextA");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().text, "Loading Training data 1 of 20");
  // 220 wide although creation asked for the default width, so the size report came before this
  // paint.
  EXPECT_EQ(texts.front().args, (Args{texts.front().args[0], -1, 0, 0, 220, 250, DT_WORDBREAK}));
  EXPECT_EQ(callsNamed("PostQuitMessage")[0].args, (Args{0}));
}

// Closed while workers train: the close is served at once, between ticks
// that find group 0 not in yet; the entry then stops the workers at their
// next step, joins them and returns 0, long before the groups could have
// finished. So with one worker as with four.
std::atomic<int64_t> stepsTaken{0};

// Stands in for the real training step and may run on several workers at once, so it writes
// nothing but the atomic count and leaves the network alone.
float slowAfterGroupZero(GroupNetwork&, const Volume& image, const Volume&, const KernelTable&,
                         PassClock*) {
  ++stepsTaken;
  // Records of group g have every byte g + 1: every step is slow, and a
  // group takes ten seconds.
  if (image[0] > 0.0f) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return 1.0f;
}

TEST_F(WindowProcedure, EntryWithWorkersStopsThemWhenTheWindowClosesDuringTraining) {
  std::vector<Record> records;
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    records.push_back(solidRecord(static_cast<uint8_t>(g), 0, static_cast<uint8_t>(g + 1)));
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // A fresh shell for each number of workers. It also drops the fixture's group source, so the
    // program chooses its own, the one that uses workers.
    shell = Shell{};
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = writeRecords(records);
    shell.training.workers = threads;
    // Shared with the training machine, so the count can still be read here after runProgram
    // returns.
    const auto running = std::make_shared<std::atomic<int32_t>>(0);
    shell.training.machine = countingTrainingMachine(running);
    const ScopedGroupStep standIn(slowAfterGroupZero);
    int32_t lines = 0;
    // The first progress line shows that the loop is running and waiting for group 0, so the close
    // is asked for exactly then, and once.
    shell.training.observer.progressLine = [&lines](const char*) {
      if (++lines == 1) winshimRequestClose(winshimNewestWindow());
    };
    EXPECT_EQ(runProgram(nullptr, SW_SHOWNORMAL), 0);
    EXPECT_EQ(*running, 0) << "the workers are joined";
    EXPECT_EQ(shell.state.trainedCount, 0) << "closed while group 0 was pending";
    // A loose limit: the lines must stop soon after the close and not go on for as long as the
    // groups would take.
    EXPECT_LT(lines, 100);
    // Joined: no worker takes another step.
    const int64_t steps = stepsTaken;
    // Long enough to catch a worker left behind: with steps of about 100 microseconds it could
    // take hundreds in 50 milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stepsTaken, steps);
    // Lets the next round register the same class again and start with no window or recorded calls
    // of this one.
    winshimReset();
  }
}

// Runs the window's loop until it has handled `count` posted messages.
void handleMessages(int count) {
  MSG message;
  // Ends early if a quit message arrives or the call fails. `count` must not exceed the messages
  // posted, or the loop keeps serving ticks while it waits for one more.
  while (count > 0 && GetMessageA(&message, nullptr, 0, 0) > 0) {
    // The window's timer and the repaints it asks for slip in between in any number, so they are
    // dispatched but not counted.
    if (message.message != WM_TIMER && message.message != WM_PAINT) --count;
    DispatchMessageA(&message);
  }
}

// A key pressed with Ctrl held, as the display sends it.
void pressWithControl(HWND window, WPARAM key) {
  // The order is that of real keys: Ctrl goes down before the key and comes up after it, so that
  // it counts as held when the key arrives.
  winshimPostInput(window, WM_KEYDOWN, VK_CONTROL, 1);
  winshimPostInput(window, WM_KEYDOWN, key, 1);
  winshimPostInput(window, WM_KEYUP, key, 1);
  winshimPostInput(window, WM_KEYUP, VK_CONTROL, 1);
  // Four for the four messages above. The loop does not translate keys, so no character messages
  // add to the count. Ctrl's release is handled too, so the next case begins without it held.
  handleMessages(4);
}

std::vector<uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// Drops, Ctrl+V and Ctrl+O reach the core: the picture of the file (or of
// the clipboard's bytes) is shown, PNG bytes before files on the clipboard,
// the clipboard is closed again, and what cannot be shown is the notice.
TEST_F(WindowProcedure, DropsPastesAndTheChooserShowThePictureOrSayWhyNot) {
  HWND window = createWindow();
  // Already 32 x 32, the size shown, so the bytes can be compared exactly, with no scaling
  // between. The two patterns differ, which tells the clipboard's picture from the file's.
  std::vector<uint8_t> rgb(32 * 32 * 3), other(32 * 32 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = static_cast<uint8_t>(i * 7);
    other[i] = static_cast<uint8_t>(255 - i * 3);
  }
  const std::vector<uint8_t> otherPng = encodePng(32, 32, 3, other.data());
  const std::string png = write("picture.png", encodePng(32, 32, 3, rgb.data()));
  const std::string text = write("notes.txt", bytesOf("hello"));
  // Builds the expected display with the program's own conversion from the 32 * 32 * 3 = 3072
  // colour bytes.
  auto shownAs = [](const std::vector<uint8_t>& rgbBytes) {
    SmallPicture small;
    std::copy(rgbBytes.begin(), rgbBytes.end(), small.begin());
    return displayImageOf(small);
  };
  std::string reason;
  {
    SmallPicture small;
    // Takes the reader's own words for why the text file is no picture, so the notice expected
    // below follows them.
    EXPECT_FALSE(readSmallPicture(text, small, reason));
  }
  // The chooser: picks the picture once, then there is none on PATH.
  const std::string chooser = pathOf("zenity");
  // The script deletes itself before it prints the path, so the first Ctrl+O finds a chooser and
  // the second finds none. The case "a picture chosen" must therefore stay before "no chooser". rm
  // is given by its full path because PATH no longer leads to it.
  write("zenity", bytesOf("#!/bin/sh\n/bin/rm -f \"$0\"\necho '" + png + "'\n"));
  std::filesystem::permissions(chooser, std::filesystem::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer getenv returned.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Only the test's folder is searched, so a chooser installed on the machine cannot open or
  // change the outcome.
  setenv("PATH", dir_.string().c_str(), 1);

  struct Case {
    const char* what;
    std::function<void()> give;
    std::vector<uint8_t> shown;  // empty: the cleared picture stays
    std::string notice;
  };
  const std::string uriList = "file://" + png + "\r\n";
  const Case cases[] = {
      {"a drop",
       [&] {
         winshimDropFiles(window, {png});
         handleMessages(1);
       },
       rgb, ""},
      {"two files dropped",
       [&] {
         // The picture comes first on purpose: it is shown, and the notice counts both files.
         winshimDropFiles(window, {png, text});
         handleMessages(1);
       },
       rgb, "2 files at once: only the first is shown, " + png},
      {"a text dropped",
       [&] {
         winshimDropFiles(window, {text});
         handleMessages(1);
       },
       {},
       text + ": " + reason},
      {"PNG bytes before files",
       [&] {
         // The file list is put first, yet the PNG's pattern is expected: the kind of content
         // decides, not the order it was offered in.
         winshimSetClipboard({{"text/uri-list", bytesOf(uriList)}, {"image/png", otherPng}});
         pressWithControl(window, 'V');
       },
       other, ""},
      {"a file pasted",
       [&] {
         winshimSetClipboard({{"text/uri-list", bytesOf(uriList)}});
         pressWithControl(window, 'V');
       },
       rgb, ""},
      {"an empty clipboard",
       [&] {
         winshimSetClipboard({});
         pressWithControl(window, 'V');
       },
       {},
       "The clipboard holds no picture and no picture file"},
      {"V alone pastes nothing",
       [&] {
         // The clipboard does hold a picture, so an unchanged display proves that V needs Ctrl.
         winshimSetClipboard({{"image/png", otherPng}});
         winshimPostInput(window, WM_KEYDOWN, 'V', 1);
         handleMessages(1);
       },
       {},
       ""},
      {"a picture chosen", [&] { pressWithControl(window, 'O'); }, rgb, ""},
      {"no chooser",
       [&] { pressWithControl(window, 'O'); },
       {},
       "No file chooser was found: drop a picture file on the window, or paste a picture with "
       "Ctrl+V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the cleared picture and an empty notice, so nothing shown by the case
    // before can pass for this one's result.
    clearDisplayImage(shell.image);
    const DisplayImage before = shell.image;
    shell.state.notice.clear();
    winshimClearRecordedCalls();
    c.give();
    const DisplayImage expected = c.shown.empty() ? before : shownAs(c.shown);
    EXPECT_EQ(std::memcmp(shell.image.pixels, expected.pixels, sizeof expected.pixels), 0);
    EXPECT_EQ(shell.state.notice, c.notice);
    // Equal counts mean that every opening was closed, on failure too; for drops and the chooser
    // both may be 0.
    EXPECT_EQ(callsNamed("OpenClipboard").size(), callsNamed("CloseClipboard").size());
    // The case's name decides: those with "drop" in it expect one DragFinish, even for two files,
    // and the others none. A new or renamed case has to keep to this.
    EXPECT_EQ(callsNamed("DragFinish").size(),
              std::string(c.what).find("drop") != std::string::npos ? 1u : 0u);
  }
  // The environment belongs to the whole process, so later tests would otherwise search the
  // temporary folder.
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
