// The process entry of the program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_arguments.h"
#include "app/shell_core.h"
#include "platform/file_system.h"
#include "platform/process.h"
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
  return commandLineArguments(__argc, __argv);  // UTF-8, from the wide command line
#else
  return winshimCommandArguments();
#endif
}

// The name the program was called by, as the command line gives it.
std::string argumentZero() {
#if defined(_WIN32)
  return __argc > 0 && __argv[0] != nullptr ? __argv[0] : "NeuralNetwork";
#else
  return winshimProgramName();
#endif
}

// `--help`: on standard output, before any window is made, so that it works
// without a display (the manual page is made from it).
int printHelp() {
  std::printf(
      "Usage: %s [--networks NETWORKS] [PICTURE]\n"
      "Trains twenty small convolutional networks, one for each group of five\n"
      "CIFAR-100 classes, from the training file data/train.bin in the folder it\n"
      "is started in, then shows a picture in its window and names what it shows.\n"
      "\n"
      "Options:\n"
      "  --networks NETWORKS  start from the networks of a networks file that\n"
      "                       'nnet train --save' wrote instead of training\n"
      "  --help               print this help and exit\n"
      "  --version            print the version and exit\n"
      "A PICTURE file (one dropped on the program's icon) is shown once the\n"
      "window opens. Any other option is refused, with a line on standard\n"
      "error (and a box where there is no console), and the program ends with\n"
      "status 2.\n"
      "\n"
      "Keys:\n"
      "  Tab    show a random picture of the training file\n"
      "  Space  blank the picture to white\n"
      "  Enter  name what the picture shows, with a confidence figure (once\n"
      "         training is over)\n"
      "  Ctrl+V show the picture on the clipboard (a picture, or a copied\n"
      "         picture file)\n"
      "  Ctrl+O open a picture file with the desktop's file chooser\n"
      "A picture file dropped on the window is shown too. Pictures are read as\n"
      "'nnet classify' reads them: PNG, JPEG, BMP, GIF or binary PPM/PGM.\n"
      "\n"
      "Environment:\n"
      "  %s  how many worker threads train the groups (default:\n"
      "                       the processors the program may run on; at most %d)\n",
      programName().c_str(), TRAINING_THREADS_VARIABLE, int(MAX_TRAINING_THREADS));
  return 0;
}

// Said on standard error and, where a program has no console to show it, in
// a box; no window has been made yet.
int startFailed(const std::string& text, int status = 1) {
  std::fprintf(stderr, "%s\n", text.c_str());
#if defined(_WIN32)
  MessageBoxW(nullptr, wideOfUtf8(text).c_str(), wideOfUtf8(WINDOW_TITLE).c_str(),
              MB_OK | MB_ICONERROR);
#endif
  return status;
}

// The status of a command line that cannot be used, as nnet's.
constexpr int USAGE_STATUS = 2;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // Progress lines must reach standard output as training goes, also when
  // it is a file or a pipe; and what the start says on standard error
  // reaches it before the window opens (the Windows runtime buffers it when
  // it is a file).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // Every line on standard error starts with it.
  setProgramName(argumentZero().c_str());
  Shell& shell = programShell();
  const ProgramArguments arguments = parseProgramArguments(commandArguments());
  if (arguments.action == ProgramArguments::Action::Help) return printHelp();
  if (arguments.action == ProgramArguments::Action::Version) {
    std::printf("neuralnetwork %s\n", NN_VERSION);
    return 0;
  }
  // An option the program does not take is refused before anything starts,
  // as nnet refuses it.
  if (arguments.action == ProgramArguments::Action::Refuse)
    return startFailed(refusalText(programName(), arguments), USAGE_STATUS);
  if (arguments.withNetworks) {
    // Networks saved by `nnet train --save` instead of training.
    auto saved = std::make_unique<SavedNetworks>();
    std::string error;
    if (!readNetworksFile(arguments.networksFile, *saved, error))
      return startFailed(programPrefix() + arguments.networksFile + ": " + error);
    const std::string other = otherTrainingFileText(programName(), *saved, shell.training.path);
    if (!other.empty()) std::fprintf(stderr, "%s\n", other.c_str());
    shell.training.startFromSaved(std::move(saved));
  }
  shell.training.workers = trainingThreadCount();
  // Files dropped on the program's icon: shown once the window is, as a
  // drop on the window would show them.
  shell.startPictures = arguments.pictureFiles;
  return runProgram(instance, showCommand);
}
