#include "app/main_window.h"

#if defined(_WIN32)
#include <commdlg.h>
#include <shellapi.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "app/picture_input.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "recognizer/display_image.h"
#include "recognizer/group_network.h"

const char* const WINDOW_CLASS_NAME = "NeuralNetwork";
const char* const WINDOW_TITLE = "Neural Network Number Recognition";

#if defined(_WIN32)
LOGFONTA textFontAt(const LOGFONTA& stock, int systemDpi, UINT dpi) {
  LOGFONTA font = stock;
  font.lfHeight = MulDiv(stock.lfHeight, static_cast<int>(dpi), systemDpi);
  // Width 0: the font's own width for that height. The stock font's width
  // may be one for another DPI (Wine's stays 7 at 144 DPI, where its height
  // has grown), and the text would be drawn narrow.
  font.lfWidth = 0;
  return font;
}
#endif

namespace {

constexpr UINT_PTR TRAINING_TIMER_ID = 1;
constexpr UINT TRAINING_TIMER_PERIOD_MS = 16;

RECT textRectOf(const RecognizerState& state) {
  return RECT{state.textRect.left, state.textRect.top, state.textRect.right, state.textRect.bottom};
}

// The window's outer size at 96 DPI; on Windows it grows with its monitor's DPI.
constexpr int WINDOW_WIDTH = 220;
constexpr int WINDOW_HEIGHT = 250;

#if defined(_WIN32)
// The window's DPI: its monitor's where the system tells it per window
// (Windows 10 on), else the system's.
UINT dpiOf(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (dpiForWindow != nullptr)
    if (const UINT dpi = dpiForWindow(window)) return dpi;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The text line's font: the system font, drawn at the window's DPI; null
// where that is the stock one (at 96 DPI), or where it cannot be made.
HFONT windowFont = nullptr;

void makeWindowFont(UINT dpi) {
  if (windowFont != nullptr) DeleteObject(windowFont);
  windowFont = nullptr;
  HDC screen = GetDC(nullptr);
  const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // At 96 DPI the stock font is the one made for it, in both directions.
  if (systemDpi == 96 && dpi == 96) return;
  LOGFONTA stock{};
  if (systemDpi <= 0 || GetObjectA(GetStockObject(SYSTEM_FONT), sizeof stock, &stock) == 0) return;
  const LOGFONTA font = textFontAt(stock, systemDpi, dpi);
  windowFont = CreateFontIndirectA(&font);
}
#endif

void paint(HWND window, Shell& shell) {
  StatusText line = composeStatusText(shell);
  PAINTSTRUCT paintInfo;
  HDC paintContext = BeginPaint(window, &paintInfo);
  drawDisplayImage(paintContext, shell);
  RECT textRect = textRectOf(shell.state);
#if defined(_WIN32)
  const HGDIOBJ stockFont =
      windowFont != nullptr ? SelectObject(paintContext, windowFont) : nullptr;
#endif
  // A line wider than the client area goes on below, broken between words.
  DrawTextA(paintContext, line.text, -1, &textRect, DT_WORDBREAK);
#if defined(_WIN32)
  if (stockFont != nullptr) SelectObject(paintContext, stockFont);
#endif
  EndPaint(window, &paintInfo);
}

#if defined(_WIN32)
// A group the memory cannot hold is said on standard error and, after the
// tick that met it, in a box: a box opened inside the tick would run the
// next ticks inside this one.
std::vector<std::string> noticesToShow;

void keepNotice(const char* text) {
  std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), text);
  noticesToShow.emplace_back(text);
}

void showNotices(HWND window) {
  while (!noticesToShow.empty()) {
    const std::string text = noticesToShow.front();
    noticesToShow.erase(noticesToShow.begin());
    MessageBoxW(window, wideOfUtf8(text).c_str(), wideOfUtf8(WINDOW_TITLE).c_str(),
                MB_OK | MB_ICONWARNING);
  }
}
#endif

// The paths of a drop (or of files on the clipboard), in UTF-8.
std::vector<std::string> pathsOfDrop(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::vector<WCHAR> path(DragQueryFileW(drop, i, nullptr, 0) + 1, 0);
    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    paths.push_back(utf8OfWideText(path.data()));
  }
  return paths;
}

// The first kind of picture the clipboard holds, in the order the window
// prefers: a PNG file's bytes (what browsers put there), a bitmap with a
// header of any version, the plain bitmap, then files.
ClipboardPicture clipboardPicture(HWND window) {
  using Kind = ClipboardPicture::Kind;
  ClipboardPicture found;
  if (!OpenClipboard(window)) {
    found.kind = Kind::unreadable;
    return found;
  }
  const struct {
    UINT format;
    Kind kind;
  } kinds[] = {{RegisterClipboardFormatW(L"PNG"), Kind::pictureFile},
               {CF_DIBV5, Kind::windowsBitmap},
               {CF_DIB, Kind::windowsBitmap},
               {CF_HDROP, Kind::files}};
  for (const auto& kind : kinds) {
    if (kind.format == 0 || !IsClipboardFormatAvailable(kind.format)) continue;
    found.kind = Kind::unreadable;
    HANDLE data = GetClipboardData(kind.format);
    if (data == nullptr) break;
    if (kind.kind == Kind::files) {
      // The clipboard keeps the list: no DragFinish.
      found.files = pathsOfDrop(static_cast<HDROP>(data));
      found.kind = kind.kind;
      break;
    }
    if (const void* bytes = GlobalLock(data)) {
      const auto* first = static_cast<const uint8_t*>(bytes);
      found.bytes.assign(first, first + GlobalSize(data));
      found.kind = kind.kind;
      GlobalUnlock(data);
    }
    break;
  }
  CloseClipboard();
  return found;
}

// Ctrl+O: the desktop's file chooser, for the picture types the picture
// code reads, or any file.
void openPictureFile(HWND window, Shell& shell) {
  std::vector<WCHAR> path(32768, 0);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter =
      L"Pictures (PNG, JPEG, BMP, GIF, PPM, PGM)\0"
      L"*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.ppm;*.pgm\0"
      L"All files\0*.*\0";
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = L"Open a picture";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (GetOpenFileNameW(&dialog)) {
    takePictureFile(shell, utf8OfWideText(path.data()));
    return;
  }
  const DWORD error = CommDlgExtendedError();
  if (error == CDERR_INITIALIZATION)
    sayNoFileChooser(shell);
  else if (error != 0)  // 0: cancelled
    shell.state.notice = "The file chooser failed (error " + std::to_string(error) + ")";
}

// A picture given: the window shows it, or the notice says why not; on
// Windows in a box, after the message that gave it.
void pictureGiven(HWND window, Shell& shell) {
  InvalidateRect(window, nullptr, FALSE);
#if defined(_WIN32)
  const std::string notice = takeNotice(shell);
  if (!notice.empty())
    MessageBoxW(window, wideOfUtf8(notice).c_str(), wideOfUtf8(WINDOW_TITLE).c_str(),
                MB_OK | MB_ICONWARNING);
#else
  (void)shell;  // the line says it
#endif
}

}  // namespace

Shell& programShell() {
  static Shell shell;
  return shell;
}

void drawDisplayImage(HDC paintContext, const Shell& shell) {
  const DisplayImage& image = shell.image;
  HBITMAP bitmap = CreateCompatibleBitmap(paintContext, image.width, image.height);
  // A 32-bit bitmap reads the bytes as they lie: blue, green, red, spare.
  SetBitmapBits(bitmap, static_cast<DWORD>(image.width * image.height * 4), image.pixels);
  HDC memory = CreateCompatibleDC(paintContext);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  StretchBlt(paintContext, 0, 0, shell.state.clientWidth, shell.state.clientHeight, memory, 0, 0,
             image.width, image.height, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Shell& shell = programShell();
  if (!shell.bank) shell.bank = std::make_unique<NetworkBank>();
  switch (message) {
    case WM_CREATE:
      clearDisplayImage(shell.image);
      shell.image.width = 32;
      shell.image.height = 32;
#if defined(_WIN32)
      {
        const UINT dpi = dpiOf(window);
        makeWindowFont(dpi);
        SetWindowPos(window, HWND_TOP, 200, 200, MulDiv(WINDOW_WIDTH, static_cast<int>(dpi), 96),
                     MulDiv(WINDOW_HEIGHT, static_cast<int>(dpi), 96), 0);
      }
#else
      SetWindowPos(window, HWND_TOP, 200, 200, WINDOW_WIDTH, WINDOW_HEIGHT, 0);
#endif
      SetTimer(window, TRAINING_TIMER_ID, TRAINING_TIMER_PERIOD_MS, nullptr);
#if defined(_WIN32)
      if (!shell.training.observer.notice) shell.training.observer.notice = keepNotice;
#endif
      // Picture files dropped on the window come as WM_DROPFILES.
      DragAcceptFiles(window, TRUE);
      startTraining(shell);
      return 0;
    case WM_DROPFILES: {
      const HDROP drop = reinterpret_cast<HDROP>(wParam);
      const std::vector<std::string> paths = pathsOfDrop(drop);
      DragFinish(drop);
      takePictureFiles(shell, paths);
      pictureGiven(window, shell);
      return 0;
    }
#if defined(_WIN32)
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: the size the system suggests
      // for it, and the font drawn anew.
      makeWindowFont(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
#endif
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      setClientSize(shell.state, static_cast<int32_t>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                    static_cast<int32_t>(HIWORD(static_cast<DWORD_PTR>(lParam))));
      return 0;
    case WM_PAINT:
      paint(window, shell);
      return 0;
    case WM_KEYDOWN:
      if (GetKeyState(VK_CONTROL) < 0 && (wParam == 'V' || wParam == 'O')) {
        if (wParam == 'V')
          takeClipboardPicture(shell, clipboardPicture(window));
        else
          openPictureFile(window, shell);
        pictureGiven(window, shell);
        return 0;
      }
      keyDown(shell, static_cast<uint32_t>(wParam));
      return 0;
    case WM_TIMER: {
      const bool trainingEnded = trainingTick(shell);
      RECT textRect = textRectOf(shell.state);
      InvalidateRect(window, &textRect, FALSE);
#if defined(_WIN32)
      showNotices(window);
      if (trainingEnded && !noTrainingDataReason(shell).empty()) {
        // A program without a console has no other way to say it. The line
        // is painted first; the box's own message loop keeps the window
        // painting, and the ticks inside it find training over.
        UpdateWindow(window);
        const std::string text = noTrainingDataText(shell);
        MessageBoxW(window, wideOfUtf8(text).c_str(), wideOfUtf8(WINDOW_TITLE).c_str(),
                    MB_OK | MB_ICONWARNING);
      }
#else
      (void)trainingEnded;  // the Linux program's standard error has said it
#endif
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool registerWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  // The program's own icon, the one its file shows; the system's generic one
  // for a module that holds none.
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(PROGRAM_ICON));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = WINDOW_CLASS_NAME;
  return RegisterClassA(&windowClass) != 0;
}

int runProgram(HINSTANCE instance, int showCommand) {
  if (!registerWindowClass(instance)) {
    MessageBoxA(nullptr, "Program requires Windows NT!", WINDOW_CLASS_NAME, MB_ICONERROR);
    return 0;
  }

  HWND window =
      CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 200,
                      CW_USEDEFAULT, 250, nullptr, nullptr, instance, nullptr);
  if (!window) {
    std::fprintf(stderr, "%sthe main window could not be created\n", programPrefix().c_str());
    return 1;
  }
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  if (Shell& shell = programShell(); !shell.startPictures.empty()) {
    takePictureFiles(shell, shell.startPictures);
    pictureGiven(window, shell);
  }

  MSG message{};
  BOOL got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Closed while groups were still training: the workers end at their next
  // step before the program does.
  stopTraining(programShell());
  // -1: the loop failed, and there is no quit message to take the code from.
  if (got < 0) return 1;
  return static_cast<int>(message.wParam);
}
