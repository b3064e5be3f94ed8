// nnet: training, evaluation and data preparation for the group networks,
// one subcommand per task.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/interrupt_cleanup.h"
#include "platform/process.h"
#include "recognizer/messages.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

constexpr Command COMMANDS[] = {
    {"train", trainCommand, "train the twenty group networks, printing the progress lines"},
    {"evaluate", evaluateCommand,
     "train (or read saved networks), then answer every picture of a test file"},
    {"classify", classifyCommand, "answer picture files with the networks of a networks file"},
    {"convert-cifar100", convertCifar100Command,
     "turn an official CIFAR-100 binary file (or its archive) into a training file"},
    {"demo-data", demoDataCommand, "write a synthetic training file (and test file)"},
#ifdef NN_HAVE_ARCHIVES
    {"get-cifar100", getCifar100Command,
     "download the CIFAR-100 pictures into data/train.bin and data/test.bin"},
#endif
#ifdef NN_HAVE_BENCH_COMMAND
    {"bench", benchCommand, "time the training step"},
#endif
};

std::string helpText() {
  std::string text = "usage: nnet COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command& c : COMMANDS) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-18s %s\n", c.name, c.summary);
    text += line;
  }
  text +=
      "\n'nnet help COMMAND' or 'nnet COMMAND --help' describes one command;\n"
      "'nnet --version' prints the version.\n";
  return text;
}

#ifdef _WIN32
// The console's output code page before this process set it to UTF-8, in
// which every message (and any file name in it) is written.
UINT consoleCodePageBefore = 0;

void useUtf8Console() {
  consoleCodePageBefore = GetConsoleOutputCP();
  if (consoleCodePageBefore == 0 || consoleCodePageBefore == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8) == 0) return;
  std::atexit([] { SetConsoleOutputCP(consoleCodePageBefore); });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Before any command makes a temporary file.
  installInterruptCleanup();
  // The arguments in UTF-8, whatever the system's code page.
  std::vector<std::string> arguments = commandLineArguments(argc, argv);
  std::vector<char*> utf8Argv{argc > 0 ? argv[0] : nullptr};
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  argc = static_cast<int>(utf8Argv.size() - 1);
  argv = utf8Argv.data();
#ifdef _WIN32
  useUtf8Console();
#endif
  if (argc > 0) setProgramName(argv[0]);
  const std::string tool = toolName();
  if (argc < 2) {
    std::fputs(helpText().c_str(), stderr);
    return 2;
  }
  const char* name = argv[1];
  // "--version" takes no argument, and "help" one command at most.
  auto unexpected = [&](int first) {
    return reportError(
        first == 2 ? "" : name,
        std::string("unexpected argument '") + argv[first] + "' (see " + tool + " help)",
        USAGE_ERROR);
  };
  if (std::strcmp(name, "--version") == 0) {
    if (argc > 2) return unexpected(2);
    return printAndFinish("", "nnet " NN_VERSION "\n");
  }
  if (std::strcmp(name, "help") == 0 || std::strcmp(name, "--help") == 0 ||
      std::strcmp(name, "-h") == 0) {
    if (argc > 3) return unexpected(3);
    if (argc == 3) {
      for (const Command& c : COMMANDS)
        if (std::strcmp(argv[2], c.name) == 0) {
          char help[] = "--help";
          char* args[] = {argv[2], help, nullptr};
          return c.run(2, args);
        }
      std::fprintf(stderr, "%s: unknown command '%s' (see %s help)\n", tool.c_str(), argv[2],
                   tool.c_str());
      return 2;
    }
    return printAndFinish("", helpText().c_str());
  }
  for (const Command& c : COMMANDS)
    if (std::strcmp(name, c.name) == 0) {
      // Caught so that the stack unwinds: the output files' destructors then
      // remove their temporaries (demo files of many pictures need more
      // memory than a 32-bit process may have).
      try {
        return c.run(argc - 1, argv + 1);
      } catch (const std::bad_alloc&) {
        reportLine(name, OUT_OF_MEMORY);
      } catch (const std::exception& e) {
        reportLine(name, e.what());
      }
      return 1;
    }
  std::fprintf(stderr, "%s: unknown command '%s' (see %s help)\n", tool.c_str(), name,
               tool.c_str());
  return 2;
}
