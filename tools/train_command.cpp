#include <cstdio>
#include <memory>

#include "engine/random.h"
#include "recognizer/networks_file.h"
#include "tools/commands.h"
#include "tools/group_training.h"
#include "tools/options.h"
#include "tools/output_file.h"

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

  // The networks file's temporary is made before the long training, so that
  // a destination that cannot be written is said at once.
  const auto savePath = options->value("save");
  OutputFile saveFile;
  std::string error;
  if (savePath && !saveFile.open(*savePath, error)) return reportError(command, error);
  auto saved = std::make_unique<SavedNetworks>();
  if (savePath) plan.keptLines = &saved->progress;

  const uint64_t drawsBefore = sharedRandomDrawCount();
  if (!trainAllGroups(command, plan, saved->bank)) return 1;
  if (savePath) {
    saved->draws = sharedRandomDrawCount() - drawsBefore;
    if (!digestFile(plan.dataPath, saved->trainingFileDigest, saved->trainingFileLength, error))
      return reportError(command, plan.dataPath + ": " + error);
    const std::vector<uint8_t> bytes = encodeNetworks(*saved);
    saveFile.write(bytes.data(), bytes.size());
    if (!saveFile.commit(error)) return reportError(command, error);
  }
  return finishStandardOutput(command);
}
