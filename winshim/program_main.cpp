// The process entry on Linux: the C runtime of Windows calls WinMain the
// same way, and keeps the arguments for the program to read.
#include <windows.h>
#include <winshim/command_line.h>

namespace {
std::vector<std::string> arguments;
}  // namespace

std::vector<std::string> winshimCommandArguments() {
  return arguments;
}

int main(int argc, char** argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  return WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWDEFAULT);
}
