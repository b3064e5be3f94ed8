// Every command refuses an output that is one of its inputs, however the
// path spells it, before it writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/output_file.h"
#include "recognizer/messages.h"
#include "tests/support/temp_folder.h"
#include "tools/commands.h"

namespace {

namespace fs = std::filesystem;

using OutputRefusalTest = TempFolderTest;

// Every file and folder under `dir`, with each file's bytes.
std::map<std::string, std::string> everythingIn(const fs::path& dir) {
  // Comparing two of these maps with == shows a file that was added, removed or changed in its
  // bytes.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_directory()) {
      // Folders get an entry too, so that an empty one left behind by a command also makes the
      // maps differ.
      found[name] = "<folder>";
      continue;
    }
    // Binary mode keeps line-end bytes as they are on Windows, where text mode would translate
    // them.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    found[name] = bytes.str();
  }
  return found;
}

// Calls the command in this process as main would: argv ends with a null pointer that the count
// leaves out. Returns the command's status and puts what it wrote to standard error in `err`.
int runCommand(int (*command)(int, char**), std::vector<std::string> args, std::string& err) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStderr();
  const int status = command(static_cast<int>(args.size()), argv.data());
  err = ::testing::internal::GetCapturedStderr();
  return status;
}

// One file gets several names: a hard link, symbolic links, and paths with "." or ".." in them. A
// report is a folder that would be replaced whole, so it is refused when the input lies at any
// depth below it: --report sub is refused for sub/deeper/test.bin, and also for deeplink.bin,
// which sits outside sub but leads into it.
TEST_F(OutputRefusalTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  // Forward slashes on every platform, so that the paths joined below with "/" are spelled in one
  // way throughout.
  const std::string d = dir_.generic_string();
  const std::string same = d + "/same.bin", hard = d + "/hard.bin", sym = d + "/sym.bin";
  writeRecords({solidRecord(0, 1, 90)}, 0, "same.bin");
  writeRecords({solidRecord(0, 2, 40)}, 0, "other.bin");
  fs::create_directories(dir_ / "sub" / "deeper");
  writeRecords({solidRecord(1, 2, 40)}, 0, "sub/deeper/test.bin");
#ifdef _WIN32
  ASSERT_TRUE(CreateHardLinkA(hard.c_str(), same.c_str(), nullptr)) << GetLastError();
#else
  // A hard link is a second name of equal standing, so resolving the path does not lead from one
  // to the other; the files themselves have to be compared.
  fs::create_hard_link(same, hard);
  // A relative target is looked up from the link's own folder, whatever the current folder is.
  fs::create_symlink("same.bin", sym);
  fs::create_symlink("sub/deeper/test.bin", dir_ / "deeplink.bin");
#endif
  const std::string other = d + "/other.bin", deep = d + "/sub/deeper/test.bin";
  // The expected line quotes both paths just as the arguments spell them, not resolved, so a row's
  // args and line must be changed together.
  const struct {
    int (*command)(int, char**);
    std::vector<std::string> args;
    std::string line;  // after "nnet COMMAND: "
    // Set on the rows that use sym.bin or deeplink.bin, which are not created on Windows.
    bool needsSymlink = false;
  } cases[] = {
      {trainCommand,
       {"train", "--data", same, "--save", d + "/./same.bin"},
       "--save " + d + "/./same.bin is the training file of --data " + same},
      {trainCommand,
       {"train", "--data", same, "--save", hard},
       "--save " + hard + " is the training file of --data " + same},
      {trainCommand,
       {"train", "--data", sym, "--save", same},
       "--save " + same + " is the training file of --data " + sym,
       true},
      {evaluateCommand,
       {"evaluate", "--test", other, "--data", same, "--answers", hard},
       "--answers " + hard + " is the training file of --data " + same},
      {evaluateCommand,
       {"evaluate", "--test", d + "/sub/../same.bin", "--data", other, "--answers", same},
       "--answers " + same + " is the test file of --test " + d + "/sub/../same.bin"},
      {evaluateCommand,
       {"evaluate", "--test", other, "--networks", same, "--answers", d + "/new.tsv", "--report",
        hard},
       "--report " + hard + " is the networks file of --networks " + same},
      {evaluateCommand,
       {"evaluate", "--test", deep, "--data", other, "--report", d + "/sub/deeper"},
       "--report " + d +
           "/sub/deeper would replace the folder that holds the test file of --test " + deep},
      {evaluateCommand,
       {"evaluate", "--test", deep, "--data", other, "--report", d + "/sub"},
       "--report " + d + "/sub would replace the folder that holds the test file of --test " +
           deep},
      {evaluateCommand,
       {"evaluate", "--test", d + "/deeplink.bin", "--data", other, "--report", d + "/sub/."},
       "--report " + d + "/sub/. would replace the folder that holds the test file of --test " + d +
           "/deeplink.bin",
       true},
      {convertCifar100Command,
       {"convert-cifar100", same, hard},
       "DST " + hard + " is the CIFAR-100 file of SRC " + same},
      {demoDataCommand,
       {"demo-data", d + "/new.bin", "--test", d + "/sub/../new.bin"},
       "--test " + d + "/sub/../new.bin is the training file of DST " + d + "/new.bin"},
      // In a folder that is not there yet, which goes again.
      {demoDataCommand,
       {"demo-data", d + "/fresh/new.bin", "--test", d + "/fresh/./new.bin"},
       "--test " + d + "/fresh/./new.bin is the training file of DST " + d + "/fresh/new.bin"},
      {demoDataCommand,
       {"demo-data", same, "--test", hard},
       "--test " + hard + " is the training file of DST " + same},
  };
  // Taken once for all the rows: each must leave the folder as it was, so a row that writes
  // something also fails the rows after it.
  const auto before = everythingIn(dir_);
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.needsSymlink) continue;
#endif
    std::string err;
    EXPECT_EQ(runCommand(c.command, c.args, err), 2) << c.line;
    EXPECT_EQ(err, "nnet " + c.args[0] + ": " + c.line + "\n");
    // For the row with fresh/new.bin this also demands that no "fresh" folder remains.
    EXPECT_EQ(everythingIn(dir_), before) << c.line;
  }
}

// Outputs that are other files than the inputs are not refused: one with the
// same name in another folder, and a new report folder beside the input.
TEST_F(OutputRefusalTest, OtherFilesAreNoInputs) {
  writeRecords({solidRecord(0, 1, 90)}, 0, "same.bin");
  fs::create_directories(dir_ / "out");
  { std::ofstream(dir_ / "out" / "same.bin") << "old"; }
  const std::string same = pathOf("same.bin");
  // An empty string means no refusal; otherwise the text says what the output would overwrite.
  // Here only the file name is shared, and the folders differ.
  EXPECT_EQ(outputOverInput("--save x", pathOf("out/same.bin"), {{"--data x", same, "it"}}), "");
  // The last argument marks the output as a folder. "out" exists and holds a same.bin of its own,
  // but the input lies beside it, not in it.
  EXPECT_EQ(outputOverInput("--report x", pathOf("out"), {{"--test x", same, "it"}}, true), "");
  EXPECT_EQ(outputOverInput("--report x", pathOf("new"), {{"--test x", same, "it"}}, true), "");
  // Neither of these two files exists, so the answer has to come from the paths; the next pair
  // exists on disk.
  EXPECT_FALSE(sameDestination(pathOf("a.bin"), pathOf("out/a.bin")));
  EXPECT_FALSE(sameDestination(same, pathOf("out/same.bin")));
}

}  // namespace
