// The window-system services that the program calls, for Linux: the names,
// types and constant values of the Windows interface, implemented by winshim
// on top of Xlib. Only what the program uses is declared here.
#pragma once

#include <winshim/drops_clipboard.h>
#include <winshim/gdi.h>
#include <winshim/open_dialog.h>
#include <winshim/types.h>
#include <winshim/window_system.h>

// The program's entry; winshim's main() calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
