// The process entry on Linux: the C runtime of Windows calls WinMain the
// same way, and keeps the arguments for the program to read.
#include <windows.h>
#include <winshim/command_line.h>

#include "shim_state.h"

namespace {

std::string programName = "neuralnetwork";
std::vector<std::string> arguments;

// The exit status of a program whose window could not be made because no X
// display could be opened; run.sh tells it from other failures by it.
constexpr int NO_DISPLAY_STATUS = 3;

}  // namespace

std::vector<std::string> winshimCommandArguments() {
  return arguments;
}

std::string winshimProgramName() {
  return programName;
}

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') programName = argv[0];
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWDEFAULT);
  return status != 0 && shim().display->refused() ? NO_DISPLAY_STATUS : status;
}
