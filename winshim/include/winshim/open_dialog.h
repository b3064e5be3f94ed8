// The open-file dialog (open_dialog.cpp): the desktop's own file chooser,
// run while the program's windows keep painting and ticking.
#pragma once

#include <winshim/types.h>

using LPOFNHOOKPROC = UINT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// Why the last dialog failed: 0 when the user cancelled it.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;  // no chooser on this desktop
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// C linkage, as the system's own services have.
extern "C" {

// TRUE with the chosen path in lpstrFile; FALSE when cancelled or failed
// (CommDlgExtendedError says which). The chooser is zenity or kdialog, found
// on PATH.
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW dialog);
DWORD WINAPI CommDlgExtendedError();

}  // extern "C"
