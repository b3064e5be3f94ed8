// A window of the tests' own on winshim that says on standard output, one
// line each, what it is given: files dropped on it, the clipboard at Ctrl+V
// (the picture's bytes go to DIR/pasted), and the open dialog at Ctrl+O with
// the timer ticks and paints it had while the dialog ran. R makes it refuse
// drops from then on. Usage: transfer_window DIR
// It builds for Windows too, where the same drops come through Wine.
#include <windows.h>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <winshim/command_line.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const TITLE = "winshim transfer test";
std::string directory;
// Registered formats get their number at run time; WinMain fills this in before the window exists,
// so paste can rely on it.
UINT pngFormat = 0;
// Neither counter is ever reset: open notes both before the dialog and reports the differences.
int ticks = 0;
int paints = 0;

std::string utf8(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<unsigned long>(text[i]);
    // Where wchar_t has 16 bits, a character past U+FFFF comes as two units: D83E DDA6 gives
    // 0x10000 + (0x3E << 10) + 0x1A6 = U+1F9A6. The ++i takes the second unit, so the loop does
    // not meet it again. With 32-bit wchar_t the unit is already the whole code.
    if (sizeof(wchar_t) == 2 && code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(text[++i]) - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      // Four, six and six bits: U+6C34 gives E6 B0 B4. Shifts bind tighter than & and |, so the
      // unbracketed ones happen first.
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a program reading these lines
  // would wait for them while the window runs on.
  std::fflush(stdout);
}

void sayFiles(const char* what, HDROP drop) {
  // This index asks for the number of files instead of a path.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  say(std::string(what) + " " + std::to_string(count));
  for (UINT i = 0; i < count; ++i) {
    // With no buffer the call returns the length without the terminator, hence the + 1. The second
    // call also leaves the terminator out of its result, so resize drops it: a path of 6
    // characters gets 7, then 6 again.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    say("file " + utf8(path));
  }
}

void paste(HWND window) {
  if (!OpenClipboard(window)) {
    say("paste refused");
    return;
  }
  const BOOL png = IsClipboardFormatAvailable(pngFormat);
  const BOOL files = IsClipboardFormatAvailable(CF_HDROP);
  say("paste png=" + std::to_string(png) + " files=" + std::to_string(files) +
      " dib=" + std::to_string(IsClipboardFormatAvailable(CF_DIB)));
  // Some owners answer any format with their one content: only what they
  // offer is asked for.
  if (HANDLE picture = png ? GetClipboardData(pngFormat) : nullptr) {
    const SIZE_T size = GlobalSize(picture);
    const void* bytes = GlobalLock(picture);
    if (FILE* out = std::fopen((directory + "/pasted").c_str(), "wb")) {
      std::fwrite(bytes, 1, size, out);
      std::fclose(out);
    }
    // The memory belongs to the clipboard, so it is unlocked but not freed.
    GlobalUnlock(picture);
    say("png " + std::to_string(size));
  }
  if (HANDLE list = files ? GetClipboardData(CF_HDROP) : nullptr) {
    // This list is the clipboard's too, so DragFinish is not called on it as it is for a drop.
    sayFiles("files", static_cast<HDROP>(list));
  }
  CloseClipboard();
  // Said after the clipboard is closed, so whoever waits for this line finds it released by this
  // window.
  say("paste end");
}

void open(HWND window) {
  std::vector<WCHAR> path(260, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = L"Pictures\0*.png;*.bmp\0All files\0*\0";
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = L"Open a picture";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // GetOpenFileNameW does not return until the dialog is done, but messages dispatched meanwhile
  // re-enter procedure and raise the counters.
  const int ticksBefore = ticks, paintsBefore = paints;
  if (GetOpenFileNameW(&dialog)) {
    say("open " + utf8(path.data()));
  } else if (DWORD error = CommDlgExtendedError()) {
    say("open error " + std::to_string(error));
  } else {
    say("open cancelled");
  }
  say("during ticks=" + std::to_string(ticks - ticksBefore) +
      " paints=" + std::to_string(paints - paintsBefore));
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // WM_CREATE is sent from within CreateWindowExA, so drops are accepted and the timer is set
      // before WinMain says "ready".
      DragAcceptFiles(window, TRUE);
      SetTimer(window, 1, 20, nullptr);
      return 0;
    case WM_TIMER:
      ++ticks;
      // Asks for a repaint at each tick, so paints keep coming only while both timer and paint
      // messages are served.
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The BeginPaint and EndPaint pair marks the window as drawn; without it WM_PAINT would be
      // sent again and again.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      ++paints;
      return 0;
    }
    case WM_DROPFILES:
      sayFiles("drop", reinterpret_cast<HDROP>(wParam));
      // Frees the drop's memory, so it must follow sayFiles, which still reads from it.
      DragFinish(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_KEYDOWN: {
      // The high bit of the key state says the key is down, which makes the signed result
      // negative.
      const bool control = GetKeyState(VK_CONTROL) < 0;
      if (wParam == 'V' && control) paste(window);
      if (wParam == 'O' && control) open(window);
      if (wParam == 'V' && !control) say("key V");
      // R and Q act with or without Ctrl, unlike V and O.
      if (wParam == 'R') {
        DragAcceptFiles(window, FALSE);
        say("refusing drops");
      }
      if (wParam == 'Q') PostQuitMessage(0);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef _WIN32
  std::vector<std::string> arguments(__argv + 1, __argv + __argc);
#else
  std::vector<std::string> arguments = winshimCommandArguments();
#endif
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: transfer_window DIR\n");
    return 2;
  }
  directory = arguments[0];
  pngFormat = RegisterClipboardFormatW(L"PNG");
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "transfer_window";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "transfer_window", TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOW);
  // Sends the first WM_PAINT directly, ahead of the message loop, so that paint is done before
  // "ready" is printed.
  UpdateWindow(window);
  say("ready");
  MSG message;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on
  // both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
