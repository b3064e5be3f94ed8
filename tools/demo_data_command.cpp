#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dataset/demo_pictures.h"
#include "dataset/training_file.h"
#include "engine/constants.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace {

constexpr const char* DEMO_HELP =
    "usage: nnet demo-data DST [--test DST2] [--per-class N] [--test-per-class N]\n"
    "                          [--groups LIST]\n"
    "\n"
    "Writes a synthetic training file that the networks can learn, from a fixed\n"
    "seed: every group paints its objects in its own colour and stripes, every class\n"
    "has its own shape and place, and every picture varies in position, size, shade,\n"
    "noise and clutter. The test file holds other pictures of the same kind.\n"
    "Folders of DST and DST2 that are missing are created.\n"
    "\n"
    "  --test DST2           also write a test file\n"
    "  --per-class N         training pictures per class (default 500, as in CIFAR-100)\n"
    "  --test-per-class N    test pictures per class (default 100)\n"
    "  --groups LIST         only these groups, e.g. 0,3,5-7 (default all twenty)\n";

// With 20 groups of 5 classes this gives at most 500,000 records; at 3074 bytes each (two labels
// and 3072 pixel bytes) that is about 1.54 GB.
constexpr long MAX_PER_CLASS = 5000;  // keeps a file of all groups below 2 GiB

// "0,3,5-7" -> {0, 3, 5, 6, 7}, ascending, each group once.
bool parseGroupList(const std::string& text, std::vector<int32_t>& groups) {
  // One flag per group makes the order and repeats of the list irrelevant: "7,5-7" marks 5, 6 and
  // 7 once each.
  std::vector<bool> chosen(GROUP_COUNT, false);
  size_t start = 0;
  // The bound includes text.size() so that an empty text or a trailing comma still yields an empty
  // item, which is then refused. For "0," the second pass starts at 2, the length of the text.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only the first dash splits the item. "-3" has an empty low end, and "1-2-3" has the high end
    // "2-3", so neither is accepted.
    const size_t dash = item.find('-');
    auto number = [](const std::string& s, long& out) {
      char* end = nullptr;
      out = std::strtol(s.c_str(), &end, 10);
      // The number must fill the whole string, so "3x" fails at the x. The range test also catches
      // values too large for long, which strtol clamps to its limit.
      return !s.empty() && *end == '\0' && out >= 0 && out < GROUP_COUNT;
    };
    long low = 0, high = 0;
    if (dash == std::string::npos) {
      if (!number(item, low)) return false;
      // A single number is handled as a range of one, so the marking loop below serves both forms.
      high = low;
    } else if (!number(item.substr(0, dash), low) || !number(item.substr(dash + 1), high) ||
               low > high) {
      return false;
    }
    // Both ends have passed the range check, so every index here lies inside the vector.
    for (long g = low; g <= high; ++g) chosen[static_cast<size_t>(g)] = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The caller's groups are replaced only once the whole list has parsed; a bad item returns
  // earlier and leaves them as they were.
  groups.clear();
  for (int32_t g = 0; g < GROUP_COUNT; ++g)
    if (chosen[static_cast<size_t>(g)]) groups.push_back(g);
  return !groups.empty();
}

// "wrote 12 training records (36.9 kB) to out/d.bin", the size in decimal
// units as file managers show it.
std::string wroteWhat(size_t bytes, const char* kind, const std::string& path) {
  char size[32];
  if (bytes >= 1000000)
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
  else
    std::snprintf(size, sizeof size, "%.1f kB", static_cast<double>(bytes) / 1e3);
  const size_t records = bytes / RECORD_SIZE;
  return "wrote " + std::to_string(records) + " " + kind +
         (records == 1 ? " record (" : " records (") + size + ") to " + path;
}

// The folders of `path` that are missing, made from the outermost in. Each
// one this makes is added to `made`, so that a command that fails takes them
// away again. False, with `error` naming the folder and why, when one cannot
// be made.
bool makeMissingFolders(const std::string& path, std::vector<std::filesystem::path>& made,
                        std::string& error) {
  namespace fs = std::filesystem;
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path folder = pathOfUtf8(path).parent_path();
       !folder.empty() && fs::symlink_status(folder, ec).type() == fs::file_type::not_found;
       folder = folder.parent_path()) {
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    // False without an error for a name that is there by now ("new/.." once
    // "new" is made).
    if (fs::create_directory(*folder, ec)) {
      made.push_back(*folder);
    } else if (ec) {
      error = utf8OfPath(*folder) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Removes the folders `made` that are still empty, innermost first.
void removeMadeFolders(const std::vector<std::filesystem::path>& made) {
  std::error_code ignored;
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
    std::filesystem::remove(*folder, ignored);
}

// Writes, and says it wrote, the training file of `perClass` pictures a
// class and, where `testPath` names one, the test file; both appear, or
// neither. False, with `error` set, when they cannot be written.
bool writeDemoFiles(const char* command, const std::string& trainPath,
                    const std::optional<std::string>& testPath, const std::vector<int32_t>& groups,
                    long perClass, long testPerClass, std::string& error) {
  // Both files are made before either is renamed into place.
  OutputFile train, test;
  if (!train.open(trainPath, error) || (testPath && !test.open(*testPath, error))) return false;
  size_t trainBytes = 0, testBytes = 0;
  {
    const auto bytes = makeDemoFile(groups, static_cast<uint32_t>(perClass), DemoSplit::Train);
    train.write(bytes.data(), bytes.size());
    trainBytes = bytes.size();
  }
  if (testPath) {
    const auto bytes = makeDemoFile(groups, static_cast<uint32_t>(testPerClass), DemoSplit::Test);
    test.write(bytes.data(), bytes.size());
    testBytes = bytes.size();
  }
  // Both are written whole before either is renamed: both appear, or neither.
  if (!train.finish(error) || (testPath && !test.finish(error))) return false;
  if (!train.place(error) || (testPath && !test.place(error))) return false;
  reportLine(command, wroteWhat(trainBytes, "training", trainPath));
  if (testPath) reportLine(command, wroteWhat(testBytes, "test", *testPath));
  return true;
}

}  // namespace

int demoDataCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(
      argc, argv,
      {{"test", true}, {"per-class", true}, {"test-per-class", true}, {"groups", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, DEMO_HELP);
  if (options->positional.size() != 1)
    return reportError(command,
                       "wants one argument, DST (see nnet " + std::string(command) + " --help)",
                       USAGE_ERROR);
  long perClass = 500, testPerClass = 100;
  if (!integerOption(*options, command, "per-class", 1, MAX_PER_CLASS, perClass) ||
      !integerOption(*options, command, "test-per-class", 1, MAX_PER_CLASS, testPerClass))
    return USAGE_ERROR;
  std::vector<int32_t> groups;
  for (int32_t g = 0; g < GROUP_COUNT; ++g) groups.push_back(g);
  if (auto list = options->value("groups"); list && !parseGroupList(*list, groups))
    return reportError(command,
                       "--groups wants group numbers 0 to 19 such as 0,3,5-7, not '" + *list + "'",
                       USAGE_ERROR);

  // Folders made for the files go again when the files are not written. They
  // are made first, so that two names of one file in a new folder are still
  // found to be one.
  const auto testPath = options->value("test");
  std::vector<std::filesystem::path> made;
  std::string error;
  if (!makeMissingFolders(options->positional[0], made, error) ||
      (testPath && !makeMissingFolders(*testPath, made, error))) {
    removeMadeFolders(made);
    return reportError(command, error);
  }
  if (testPath && sameDestination(*testPath, options->positional[0])) {
    removeMadeFolders(made);
    return reportError(
        command, "--test " + *testPath + " is the training file of DST " + options->positional[0],
        USAGE_ERROR);
  }
  if (!writeDemoFiles(command, options->positional[0], testPath, groups, perClass, testPerClass,
                      error)) {
    removeMadeFolders(made);
    return reportError(command, error);
  }
  return 0;
}
