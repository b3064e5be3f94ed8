/*
 * Measures how well the group networks answer a test file. evaluateCommand checks the options and
 * the test records, then fills one SavedNetworks, either from a networks file or by training. The
 * answers to the records are tallied and printed, and the same answers feed the optional answers
 * file and report. The outputs are used in stages that must keep their order: the answers file is
 * opened, reserved, written, finished and placed, the report folder opened, reserved and
 * committed.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "platform/output_file.h"
#include "platform/output_folder.h"
#include "recognizer/evaluation.h"
#include "recognizer/messages.h"
#include "recognizer/networks_file.h"
#include "tools/commands.h"
#include "tools/group_training.h"
#include "tools/options.h"
#include "tools/report.h"

namespace {

constexpr const char* EVALUATE_HELP =
    "usage: nnet evaluate --test TEST [--data TRAIN | --networks NETWORKS] [--jobs N]\n"
    "                     [--answers FILE] [--report DIR]\n"
    "\n"
    "Trains the twenty group networks as 'nnet train' does (without printing the\n"
    "progress lines), or takes them from a networks file that 'nnet train --save'\n"
    "wrote, then answers every picture of TEST as the Enter key does and prints\n"
    "how many answers were right, overall and group by group. The networks of a\n"
    "file give the same output and answers as training on the file they came from.\n"
    "\n"
    "  --data FILE     the training file (default data/train.bin)\n"
    "  --networks FILE\n"
    "                  the networks file to answer with; nothing is trained\n"
    "  --test FILE     the test file, in the training file's format (required)\n"
    "  --jobs N        train and answer on N threads; the answers are the same\n"
    "                  (default: as for 'nnet train')\n"
    "  --answers FILE  write one tab-separated line per test picture: index, true\n"
    "                  group, true class, answered group, answered class, label, score\n"
    "  --report DIR    write a report that a browser shows offline into the folder\n"
    "                  DIR: index.html with the figures, charts per group, the\n"
    "                  learned filters and the first test pictures with their\n"
    "                  answers (DIR must be new, an empty folder or an earlier\n"
    "                  report, which is replaced)\n";

// Test records must be whole and name a real group and class, or the
// figures would not mean anything.
bool checkTestRecords(const char* command, const std::string& path, const uint8_t* bytes,
                      uint32_t length) {
  // Zero is a multiple of RECORD_SIZE, so an empty file would pass the next test. The comma
  // operator reports the error first and then makes the return value false.
  if (length == 0) return reportError(command, path + ": the file is empty"), false;
  if (length % RECORD_SIZE != 0)
    return reportError(command, path + ": length " + std::to_string(length) +
                                    " is not a whole number of " + std::to_string(RECORD_SIZE) +
                                    "-byte records"),
           false;
  for (uint32_t i = 0; i < length / RECORD_SIZE; ++i) {
    const uint8_t* record = bytes + static_cast<size_t>(i) * RECORD_SIZE;
    // The first byte is the true group and the second the true class. Group 19 with class 4
    // passes; group 20 or class 5 is refused. The first bad record ends the check, and records are
    // counted from 0.
    if (record[0] >= GROUP_COUNT || record[1] >= CLASSES_PER_GROUP)
      return reportError(command, path + ": record " + std::to_string(i) + " has group " +
                                      std::to_string(record[0]) + " and class " +
                                      std::to_string(record[1]) + ", beyond 19 and 4"),
             false;
  }
  return true;
}

// The most bytes the answers file of `recordCount` records can take: each
// line as long as the longest one can be.
uint64_t answersBytesAtMost(uint32_t recordCount) {
  // The highest group and class have the most digits a checked record can hold.
  const uint8_t record[2] = {GROUP_COUNT - 1, CLASSES_PER_GROUP - 1};
  size_t longest = 0;
  // The answered group and class also decide the label, whose length varies, so each pair is
  // tried. recordCount stands in for the index, as it has at least as many digits as the last real
  // index, recordCount - 1. The score allowed for is -100.0000, sign included.
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    for (int32_t c = 0; c < CLASSES_PER_GROUP; ++c)
      longest = std::max(longest, answerLine(recordCount, record, {g, c, -100.0f}).size());
  // Widened before the multiplication, as the product may not fit in 32 bits.
  return static_cast<uint64_t>(recordCount) * longest;
}

}  // namespace

int evaluateCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv,
                                    {{"data", true},
                                     {"networks", true},
                                     {"test", true},
                                     {"jobs", true},
                                     {"answers", true},
                                     {"report", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, EVALUATE_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  GroupTrainingPlan plan;
  if (!readCommonTrainingOptions(*options, command, plan)) return USAGE_ERROR;
  // With no stream here, trainAllGroups prints no progress lines; they can still be collected
  // through plan.keptLines.
  plan.progress = nullptr;
  const auto testPath = options->value("test");
  if (!testPath) return reportError(command, "--test FILE is required", USAGE_ERROR);
  const auto networksPath = options->value("networks");
  // Nothing is trained when a networks file is given, so --data would have no effect. The test
  // asks whether the option was given, as plan.dataPath is not empty without it either.
  if (networksPath && options->has("data"))
    return reportError(command, "--data and --networks cannot be given together", USAGE_ERROR);

  // No output may replace an input, nor a report folder hold one.
  std::vector<NamedInput> inputs{{"--test " + *testPath, *testPath, "the test file"}};
  if (networksPath)
    inputs.push_back({"--networks " + *networksPath, *networksPath, "the networks file"});
  else
    inputs.push_back({"--data " + plan.dataPath, plan.dataPath, "the training file"});
  const auto answersPath = options->value("answers");
  const auto reportPath = options->value("report");
  // The last member of each tuple says whether the output is a folder, for which outputOverInput
  // must also look at inputs inside it. An output that was not asked for is skipped.
  for (const auto& [label, path, folder] :
       {std::tuple{"--answers ", answersPath, false}, std::tuple{"--report ", reportPath, true}}) {
    if (!path) continue;
    const std::string clash = outputOverInput(label + *path, *path, inputs, folder);
    if (!clash.empty()) return reportError(command, clash, USAGE_ERROR);
  }

  // Everything that can be refused is refused before the long training,
  // the outputs before any file is read.
  std::string error;
  // Both objects exist even when their option is absent; each later use is therefore guarded by
  // answersPath or reportPath.
  OutputFile answersFile;
  OutputFolder reportFolder;
  if (answersPath && !answersFile.open(*answersPath, error)) return reportError(command, error);
  if (reportPath && !reportFolder.open(*reportPath, earlierReport(), error))
    return reportError(command, error);
  uint32_t testLength = 0;
  const auto test = readWholeFileOrError(*testPath, &testLength, error);
  if (!test) return reportError(command, *testPath + ": " + error);
  // Must come before the records are used: the size estimates, the answering and the tally below
  // all work on these bytes.
  if (!checkTestRecords(command, *testPath, test->data(), testLength)) return 1;
  // Their space, as much as they can take, so that a full disk is said at
  // once.
  const uint32_t recordCount = testLength / RECORD_SIZE;
  // Uses the record count, so it can only follow the reading of the test file, though the output
  // itself was opened earlier.
  if (answersPath && !answersFile.reserve(answersBytesAtMost(recordCount), error))
    return reportError(command, error);
  if (reportPath && !reportFolder.reserve(reportBytesAtMost(test->data(), recordCount), error))
    return reportError(command, error);

  // Both branches fill this one object, so the answering and the report below work the same way
  // for loaded and trained networks.
  auto networks = std::make_unique<SavedNetworks>();
  if (networksPath) {
    if (!readNetworksFile(*networksPath, *networks, error))
      return reportError(command, *networksPath + ": " + error);
  } else {
    // Set before the training, which copies its progress lines there at the end; the report gets
    // them along with the networks.
    plan.keptLines = &networks->progress;
    // Also false when only some groups failed to train, so a partly trained bank is not evaluated.
    // trainAllGroups has then already reported the reason.
    if (!trainAllGroups(command, plan, networks->bank)) return 1;
  }

  // answers[i] belongs to record i; the loop that writes the answers file relies on that order.
  const std::vector<RecordAnswer> answers =
      answerRecords(networks->bank, test->data(), recordCount, plan.jobs);
  const EvaluationTally tally = tallyAnswers(test->data(), answers);
  const std::string summary = summaryText(tally);
  // The figures come first, so that an answers file or report that cannot be
  // written loses only itself. The answers are placed only once the report is
  // too.
  std::fputs(summary.c_str(), stdout);
  // Pushes the figures out now, before the slower or failing work on the files below.
  flushOutput(stdout);
  if (answersPath) {
    for (uint32_t i = 0; i < recordCount; ++i) {
      const std::string line =
          answerLine(i, test->data() + static_cast<size_t>(i) * RECORD_SIZE, answers[i]);
      // The result is not looked at here: a failed write is told by finish, with its reason.
      answersFile.write(line.data(), line.size());
    }
    if (!answersFile.finish(error)) return reportError(command, error);
  }
  std::string leftover;
  if (reportPath) {
    // Holds pointers to the test bytes, answers, tally and networks, not copies. They are locals
    // of this function, declared outside this block, and so outlive the commit.
    ReportContent content;
    content.testPath = *testPath;
    content.test = test->data();
    content.recordCount = recordCount;
    content.answers = &answers;
    content.tally = &tally;
    content.networks = networks.get();
    content.networksFrom =
        networksPath ? "from the networks file " + *networksPath : "trained on " + plan.dataPath;
    content.summary = summary;
    // `leftover` is separate from `error`: a commit can succeed and still have something to tell,
    // which waits until the answers file is placed too.
    if (!reportFolder.commit(reportFiles(content), error, leftover))
      return reportError(command, error);
  }
  if (answersPath && !answersFile.place(error)) return reportError(command, error);
  // Runs before the leftover is reported, so that a failure of standard output is told even when
  // both happen.
  const int status = finishStandardOutput(command);
  // The new report is in place, but the old one is still on the disk.
  if (!leftover.empty()) return reportError(command, leftover);
  return status;
}
