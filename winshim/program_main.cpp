// The process entry on Linux: the C runtime of Windows calls WinMain the
// same way.
#include <windows.h>

int main() {
  return WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWDEFAULT);
}
