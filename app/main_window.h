// The program's window: entry, window procedure and painting, on the
// window-system services (the real ones on Windows, winshim on Linux).
#pragma once

#include <windows.h>

#include "app/shell_core.h"
#include "app/status_text.h"

extern const char* const WINDOW_CLASS_NAME;
extern const char* const WINDOW_TITLE;

// The process's one shell, used by the window procedure.
Shell& programShell();

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Stretches the picture over the client area.
void drawDisplayImage(HDC paintContext, const Shell& shell);

// The number of the program's icon among its file's resources
// (packaging/windows/resources.rc.in).
constexpr int PROGRAM_ICON = 1;

// Registers the window class, with the icon PROGRAM_ICON of `instance`.
bool registerWindowClass(HINSTANCE instance);

#if defined(_WIN32)
// The text line's font at `dpi`, from the stock system font made for the
// system's `systemDpi`: its height scaled, its width the font's own.
LOGFONTA textFontAt(const LOGFONTA& stock, int systemDpi, UINT dpi);
#endif

// Registers the class, makes and shows the window and runs the message loop;
// returns the exit code.
int runProgram(HINSTANCE instance, int showCommand);
