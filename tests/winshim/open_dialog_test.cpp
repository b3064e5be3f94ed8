// The open dialog without a display, with fake choosers on PATH: a choice,
// a cancel, a chooser that fails, none at all, a path too long for the
// buffer; and the timers keep ticking while the chooser runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <winshim/test_hooks.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Shared by the window procedure and the tests, so SetUp sets it back to zero before each test.
int ticks = 0;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) ++ticks;
  return DefWindowProcA(window, message, wParam, lParam);
}

class OpenDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    winshimUseHeadless();
    winshimReset();
    ticks = 0;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "Test";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "Test", "title", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // With no callback given, each tick arrives as a WM_TIMER message, so the count rises only
    // while something dispatches messages to the window.
    SetTimer(window, 1, 10, nullptr);
    // The process id in the name keeps test programs running at the same time out of each other's
    // directory.
    directory = std::filesystem::temp_directory_path() /
                ("winshim_open_dialog_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may overwrite what getenv pointed to; the null check is needed
    // because a std::string cannot be built from null.
    savedPath = path ? path : "";
    // The directory replaces PATH instead of leading it, so a real zenity or kdialog on the
    // machine cannot answer. Scripts then reach only shell builtins by bare name; other programs
    // need a full path.
    setenv("PATH", directory.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    std::filesystem::remove_all(directory);
  }

  // A chooser of that name whose shell commands are `body`; it writes its
  // arguments to DIR/args first.
  void chooser(const std::string& name, const std::string& body) {
    const auto file = directory / name;
    // The arguments are written one per line before the body runs, so a body that exits or kills
    // its shell still leaves them. The temporary stream closes at the end of this statement,
    // before the script can be run.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" << (directory / "args").string()
                        << "\"\n"
                        << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  std::string arguments() {
    std::ifstream in(directory / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HWND window = nullptr;
  std::filesystem::path directory;
  std::string savedPath;
};

TEST_F(OpenDialog, TheChoosersAnswersAsTheDialogGivesThem) {
  struct Case {
    const char* program;  // null: no chooser on PATH
    const char* body;
    DWORD size;
    BOOL result;
    DWORD error;
    std::wstring path;
  };
  const Case cases[] = {
      {"zenity", "echo '/x/\xC3\xA4 y.png'", 64, TRUE, 0, L"/x/\u00E4 y.png"},
      {"kdialog", "echo /k.png", 64, TRUE, 0, L"/k.png"},
      {"zenity", "exit 1", 64, FALSE, 0, L""},
      {"zenity", "exit 0", 64, FALSE, 0, L""},  // no path printed: nothing chosen
      {"zenity", "exit 5", 64, FALSE, CDERR_INITIALIZATION, L""},
      {"zenity", "kill -9 $$", 64, FALSE, CDERR_INITIALIZATION, L""},
      {nullptr, "", 64, FALSE, CDERR_INITIALIZATION, L""},
      {"zenity", "echo /abcdefgh.png", 8, FALSE, FNERR_BUFFERTOOSMALL, L""},
  };
  for (const Case& c : cases) {
    // All cases share one directory: a zenity left from the case before could answer in place of
    // kdialog, or where no chooser should be found.
    for (const char* name : {"zenity", "kdialog"}) std::filesystem::remove(directory / name);
    if (c.program) chooser(c.program, c.body);
    std::wstring file(c.size, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = c.size;
    EXPECT_EQ(GetOpenFileNameW(&dialog), c.result) << c.body;
    // FALSE with error 0 means the user cancelled, FALSE with another code that the dialog failed,
    // so the result alone would not tell these cases apart.
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.body;
    if (c.result) {
      EXPECT_EQ(std::wstring(file.c_str()), c.path) << c.body;
    }
    if (c.error == FNERR_BUFFERTOOSMALL) {
      // "/abcdefgh.png" has 13 characters, and one more makes 14; the buffer of 8 holds this
      // number in its first element instead of a path.
      EXPECT_EQ(file[0], static_cast<WCHAR>(14));  // the size needed, the terminator with it
    }
  }
}

TEST_F(OpenDialog, ItPassesTheTitleAndFiltersAndTheWindowKeepsTicking) {
  // The full path to sleep is needed because PATH holds only the test's directory.
  chooser("zenity", "/bin/sleep 0.3; echo /dir/name.ext");
  std::wstring file(64, L'\0');
  // Room for three characters and the terminator, so the title "name.ext" comes back cut to "nam".
  std::wstring name(4, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  // Names and patterns alternate, each ended by a null; the literal's own terminator adds the
  // second null that ends the list.
  dialog.lpstrFilter = L"Pictures\0*.png;*.bmp\0All\0*\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = 64;
  dialog.lpstrFileTitle = name.data();
  dialog.nMaxFileTitle = 4;
  dialog.lpstrTitle = L"Open a picture";
  ASSERT_TRUE(GetOpenFileNameW(&dialog));
  EXPECT_EQ(arguments(),
            "--file-selection\n--title=Open a picture\n--file-filter=Pictures | *.png *.bmp\n"
            "--file-filter=All | *\n");
  // "/dir/" takes indices 0 to 4, so the name starts at 5; its dot is at 9 and the extension
  // starts at 10.
  EXPECT_EQ(dialog.nFileOffset, 5);
  EXPECT_EQ(dialog.nFileExtension, 10);
  EXPECT_EQ(std::wstring(name.c_str()), L"nam");
  EXPECT_GE(ticks, 10);  // 0.3 s at one tick each 10 ms, with room for a busy machine

  // The other fields stay as in the call that succeeded, so the wrong structure size alone
  // accounts for the refusal.
  dialog.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&dialog));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

}  // namespace
