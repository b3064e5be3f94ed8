#include <cstdio>
#include <memory>

#include "engine/random.h"
#include "platform/output_file.h"
#include "recognizer/messages.h"
#include "recognizer/networks_file.h"
#include "tools/commands.h"
#include "tools/group_training.h"
#include "tools/options.h"

namespace {

constexpr const char* TRAIN_HELP =
    "usage: nnet train [--data FILE] [--jobs N] [--save NETWORKS]\n"
    "\n"
    "Builds and trains the twenty group networks as the program does at start-up\n"
    "(groups 0 to 19, the same initial weights) and prints the same progress lines\n"
    "(\"case STEP err=MEAN\") on standard output.\n"
    "\n"
    "  --data FILE  the training file (default data/train.bin)\n"
    "  --jobs N     train N groups at a time on N threads; the output is the same\n"
    "               (default: the processors this process may use, at most 20, or\n"
    "               NN_TRAINING_THREADS; 1 trains one group after the other)\n"
    "  --save FILE  also write the trained networks, with their progress lines, to\n"
    "               the networks file FILE, for 'nnet evaluate --networks',\n"
    "               'nnet classify' and the program's --networks\n";

// The space set aside for the networks file: what encodeNetworks writes for
// twenty trained groups of 100 progress lines each (the file of a training
// on CIFAR-100), and room for two more characters on each line (a mean error
// of 10 or more, a group of more passes). Groups without records take less;
// the file is cut to what was written.
constexpr uint64_t NETWORKS_FILE_BYTES = 726102 + 2 * 2000;

}  // namespace

int trainCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"data", true}, {"jobs", true}, {"save", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, TRAIN_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  GroupTrainingPlan plan;
  if (!readCommonTrainingOptions(*options, command, plan)) return USAGE_ERROR;

  const auto savePath = options->value("save");
  if (savePath) {
    const std::string clash =
        outputOverInput("--save " + *savePath, *savePath,
                        {{"--data " + plan.dataPath, plan.dataPath, "the training file"}});
    if (!clash.empty()) return reportError(command, clash, USAGE_ERROR);
  }
  // The networks file's temporary is made before the long training, so that
  // a destination that cannot be written is said at once.
  OutputFile saveFile;
  std::string error;
  // Its space too, so that a full disk is said at once.
  if (savePath &&
      (!saveFile.open(*savePath, error) || !saveFile.reserve(NETWORKS_FILE_BYTES, error)))
    return reportError(command, error);
  auto saved = std::make_unique<SavedNetworks>();
  // The record names the bytes the groups read as they trained, which must
  // all have been the same.
  if (savePath) plan.record = saved.get();
  if (!trainAllGroups(command, plan, saved->bank)) return 1;
  if (!savePath) return finishStandardOutput(command);
  const std::vector<uint8_t> bytes = encodeNetworks(*saved);
  saveFile.write(bytes.data(), bytes.size());
  if (!saveFile.finish(error)) return reportError(command, error);
  // Placed only once standard output is written: a run whose progress lines
  // did not all arrive leaves no networks file.
  if (const int status = finishStandardOutput(command); status != 0) return status;
  if (!saveFile.place(error)) return reportError(command, error);
  return 0;
}
