#include <cstdio>
#include <string>
#include <vector>

#include "recognizer/display_image.h"
#include "tools/commands.h"
#include "tools/evaluation.h"
#include "tools/group_training.h"
#include "tools/options.h"
#include "tools/output_file.h"

namespace {

constexpr const char* EVALUATE_HELP =
    "usage: nnet evaluate --test TEST [--data TRAIN] [--jobs N] [--answers FILE]\n"
    "\n"
    "Trains the twenty group networks as 'nnet train' does (without printing the\n"
    "progress lines), then answers every picture of TEST as the Enter key does and\n"
    "prints how many answers were right, overall and group by group.\n"
    "\n"
    "  --data FILE     the training file (default data/train.bin)\n"
    "  --test FILE     the test file, in the training file's format (required)\n"
    "  --jobs N        train and answer on N threads; the answers are the same\n"
    "                  (default: as for 'nnet train')\n"
    "  --answers FILE  write one tab-separated line per test picture: index, true\n"
    "                  group, true class, answered group, answered class, label, score\n";

std::string percent(uint32_t part, uint32_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return text;
}

// Test records must be whole and name a real group and class, or the
// figures would not mean anything.
bool checkTestRecords(const char* command, const std::string& path, const uint8_t* bytes,
                      uint32_t length) {
  if (length == 0 || length % RECORD_SIZE != 0)
    return reportError(command, path + ": length " + std::to_string(length) +
                                    " is not a whole number of " + std::to_string(RECORD_SIZE) +
                                    "-byte records"),
           false;
  for (uint32_t i = 0; i < length / RECORD_SIZE; ++i) {
    const uint8_t* record = bytes + static_cast<size_t>(i) * RECORD_SIZE;
    if (record[0] >= GROUP_COUNT || record[1] >= CLASSES_PER_GROUP)
      return reportError(command, path + ": record " + std::to_string(i) + " has group " +
                                      std::to_string(record[0]) + " and class " +
                                      std::to_string(record[1]) + ", beyond 19 and 4"),
             false;
  }
  return true;
}

struct Tally {
  uint32_t records = 0, rightGroup = 0, exact = 0;
};

void printSummary(const std::vector<Tally>& byGroup) {
  Tally all;
  for (const Tally& t : byGroup) {
    all.records += t.records;
    all.rightGroup += t.rightGroup;
    all.exact += t.exact;
  }
  std::printf("records: %u\n", all.records);
  std::printf("exactly right (group and class): %u %s\n", all.exact,
              percent(all.exact, all.records).c_str());
  std::printf("right group: %u %s\n", all.rightGroup, percent(all.rightGroup, all.records).c_str());
  std::printf("right class within the right group: %u of %u %s\n", all.exact, all.rightGroup,
              percent(all.exact, all.rightGroup).c_str());
  std::printf("\ngroup  records  right group        exactly right\n");
  for (size_t g = 0; g < byGroup.size(); ++g) {
    const Tally& t = byGroup[g];
    if (t.records == 0) continue;
    std::printf("%5zu  %7u  %7u %s  %7u %s\n", g, t.records, t.rightGroup,
                percent(t.rightGroup, t.records).c_str(), t.exact,
                percent(t.exact, t.records).c_str());
  }
}

}  // namespace

int evaluateCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options =
      parseOptions(argc, argv, {{"data", true}, {"test", true}, {"jobs", true}, {"answers", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, EVALUATE_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  GroupTrainingPlan plan;
  if (!readCommonTrainingOptions(*options, command, plan)) return USAGE_ERROR;
  plan.progress = nullptr;
  const auto testPath = options->value("test");
  if (!testPath) return reportError(command, "--test FILE is required", USAGE_ERROR);

  // Everything that can be refused is refused before the long training.
  uint32_t testLength = 0;
  std::string error;
  const auto test = readWholeFileOrError(*testPath, &testLength, error);
  if (!test) return reportError(command, *testPath + ": " + error);
  if (!checkTestRecords(command, *testPath, test->data(), testLength)) return 1;
  OutputFile answersFile;
  const auto answersPath = options->value("answers");
  if (answersPath && !answersFile.open(*answersPath, error)) return reportError(command, error);

  NetworkBank bank;
  if (!trainAllGroups(command, plan, bank)) return 1;

  const uint32_t recordCount = testLength / RECORD_SIZE;
  const std::vector<RecordAnswer> answers =
      answerRecords(bank, test->data(), recordCount, plan.jobs);
  std::vector<Tally> byGroup(GROUP_COUNT);
  for (uint32_t i = 0; i < recordCount; ++i) {
    const uint8_t* record = test->data() + static_cast<size_t>(i) * RECORD_SIZE;
    const RecordAnswer& a = answers[i];
    Tally& t = byGroup[record[0]];
    ++t.records;
    if (a.group == record[0]) {
      ++t.rightGroup;
      if (a.classInGroup == record[1]) ++t.exact;
    }
    if (answersPath) {
      const std::string line = answerLine(i, record, a);
      answersFile.write(line.data(), line.size());
    }
  }
  if (answersPath && !answersFile.commit(error)) return reportError(command, error);
  printSummary(byGroup);
  return finishStandardOutput(command);
}
