#include <cstdio>

#include "tools/commands.h"
#include "tools/group_training.h"
#include "tools/options.h"

namespace {

constexpr const char* TRAIN_HELP =
    "usage: nnet train [--data FILE] [--jobs N]\n"
    "\n"
    "Builds and trains the twenty group networks as the program does at start-up\n"
    "(groups 0 to 19, the same initial weights) and prints the same progress lines\n"
    "(\"case STEP err=MEAN\") on standard output.\n"
    "\n"
    "  --data FILE  the training file (default data/train.bin)\n"
    "  --jobs N     train N groups at a time on N threads; the output is the same\n"
    "               (default: the processors this process may use, at most 20, or\n"
    "               NN_TRAINING_THREADS; 1 trains one group after the other)\n";

}  // namespace

int trainCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"data", true}, {"jobs", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, TRAIN_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  GroupTrainingPlan plan;
  if (!readCommonTrainingOptions(*options, command, plan)) return USAGE_ERROR;
  NetworkBank bank;
  if (!trainAllGroups(command, plan, bank)) return 1;
  return finishStandardOutput(command);
}
