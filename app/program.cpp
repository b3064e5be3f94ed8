// The process entry of the program.
#include <cstdio>

#include "app/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // Progress lines must reach standard output as training goes, also when
  // it is a file or a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return runProgram(instance, showCommand);
}
