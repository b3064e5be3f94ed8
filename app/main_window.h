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

// Registers the class, makes and shows the window and runs the message loop;
// returns the exit code.
int runProgram(HINSTANCE instance, int showCommand);
