// The process entry on Linux: the C runtime of Windows calls WinMain the
// same way.
#include <windows.h>

#include "x11_display.h"

namespace {

// The exit status of a program whose window could not be made because no X
// display could be opened; run.sh tells it from other failures by it.
constexpr int NO_DISPLAY_STATUS = 3;

}  // namespace

int main() {
  int status = WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWDEFAULT);
  return status != 0 && displayRefused() ? NO_DISPLAY_STATUS : status;
}
