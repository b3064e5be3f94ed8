// The process entry of the program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "recognizer/networks_file.h"
#include "recognizer/training_threads.h"

#if defined(_WIN32)
#include <stdlib.h>  // __argc, __argv
#else
#include <winshim/command_line.h>
#endif

namespace {

std::vector<std::string> commandArguments() {
#if defined(_WIN32)
  return std::vector<std::string>(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
#else
  return winshimCommandArguments();
#endif
}

// Said on standard error and, where a program has no console to show it, in
// a box; no window has been made yet.
int startFailed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
#if defined(_WIN32)
  MessageBoxA(nullptr, text.c_str(), WINDOW_TITLE, MB_OK | MB_ICONERROR);
#endif
  return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // Progress lines must reach standard output as training goes, also when
  // it is a file or a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Shell& shell = programShell();
  const std::vector<std::string> arguments = commandArguments();
  if (arguments.size() == 2 && arguments[0] == "--networks") {
    // Networks saved by `nnet train --save` instead of training.
    auto saved = std::make_unique<SavedNetworks>();
    std::string error;
    if (!readNetworksFile(arguments[1], *saved, error))
      return startFailed("NeuralNetwork: " + arguments[1] + ": " + error);
    shell.saved = std::move(saved);
  } else if (!arguments.empty()) {
    return startFailed("usage: NeuralNetwork [--networks NETWORKS]");
  }
  shell.trainingThreads = trainingThreadCount();
  return runProgram(instance, showCommand);
}
