// The process entry of the program.
#include <cstdio>

#include "app/main_window.h"
#include "recognizer/training_threads.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // Progress lines must reach standard output as training goes, also when
  // it is a file or a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  programShell().trainingThreads = trainingThreadCount();
  return runProgram(instance, showCommand);
}
