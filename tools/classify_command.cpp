/*
 * Answers picture files from the command line with networks loaded from a file. The options are
 * checked before the networks are read, and the networks before the first picture, so a mistyped
 * command fails early. Each picture is then read, turned into a display image, ranked by the same
 * loaded networks and printed as one line. A picture that cannot be read is reported and skipped,
 * which changes the exit status but not the other answers.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dataset/picture_files.h"
#include "engine/constants.h"
#include "recognizer/answer_line.h"
#include "recognizer/classification.h"
#include "recognizer/evaluation.h"
#include "recognizer/networks_file.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace {

constexpr const char* CLASSIFY_HELP =
    "usage: nnet classify --networks NETWORKS [--top N] PICTURE...\n"
    "\n"
    "Answers every picture as the Enter key answers the picture in the window, with\n"
    "the networks of a networks file that 'nnet train --save' wrote. A picture may\n"
    "be PNG, JPEG, BMP, GIF or binary PPM/PGM, of up to 2^26 pixels (8192 x 8192),\n"
    "in colour or grey. Its centre square, composed over white where it is\n"
    "transparent, is scaled to 32 x 32 by area. One tab-separated line per\n"
    "picture on standard output: the path, the label, the score (four decimals),\n"
    "the group and the class (\"-\", 0.0000, -1 and -1 when no network answers).\n"
    "A picture that cannot be read is said on standard error, the others are\n"
    "still answered, and the status is 1.\n"
    "\n"
    "  --networks FILE  the networks file (required)\n"
    "  --top N          N answers a line (1 to 100, default 1): after the group and\n"
    "                   class, the label and score of the next best ones, taken from\n"
    "                   every class of every group with a network, by score\n";

// One answer for each class of each group is all that can be ranked: 20 groups of 5 classes give
// 100, the limit the help text states.
constexpr long MOST_ANSWERS = GROUP_COUNT * CLASSES_PER_GROUP;

}  // namespace

int classifyCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"networks", true}, {"top", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, CLASSIFY_HELP);
  const auto networksPath = options->value("networks");
  if (!networksPath) return reportError(command, "--networks FILE is required", USAGE_ERROR);
  long answers = 1;
  if (!integerOption(*options, command, "top", 1, MOST_ANSWERS, answers)) return USAGE_ERROR;
  if (options->positional.empty())
    return reportError(command, "no picture to classify", USAGE_ERROR);

  auto networks = std::make_unique<SavedNetworks>();
  std::string error;
  if (!readNetworksFile(*networksPath, *networks, error))
    return reportError(command, *networksPath + ": " + error);

  // Set by any picture that fails and not reset by a later one that succeeds.
  int status = 0;
  for (const std::string& path : options->positional) {
    SmallPicture picture;
    if (!readSmallPicture(path, picture, error)) {
      flushOutput(stdout);  // the lines stay in the order of the pictures
      status = reportError(command, path + ": " + error);
      continue;
    }
    // Declared inside the loop, so nothing from the previous picture carries over.
    ClassAnswer answer;
    const std::vector<RankedAnswer> ranked =
        classifyAndRank(networks->bank, displayImageOf(picture), answer);
    std::fputs(answerLineFor(path, answer, ranked, answers).c_str(), stdout);
  }
  // Output is finished even after a failed picture, but that picture's status takes precedence
  // over the result here.
  const int finished = finishStandardOutput(command);
  return status != 0 ? status : finished;
}
