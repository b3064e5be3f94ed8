
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "dataset/training_file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/output_folder.h"
#include "recognizer/group_network.h"
#include "recognizer/networks_file.h"
#include "tests/support/shared_random.h"

extern char** environ;

namespace {

using NnetCliTest = CliTest;

TEST_F(NnetCliTest, BadCommandLinesAndInputsFailWithOneLineAndNoOutput) {
  write("cifar-short.bin", joinRecords({patternedRecord(4, 0)}, 17));
  write("cifar-coarse.bin", joinRecords({patternedRecord(19, 41), patternedRecord(20, 41)}));
  write("cifar-fine.bin", joinRecords({patternedRecord(4, 100)}));
  write("cifar-coarse200.bin", joinRecords({patternedRecord(200, 3)}));
  write("cifar-mismatch.bin", joinRecords({patternedRecord(4, 0), patternedRecord(1, 41)}));
  write("empty.bin", {});
  write("cifar-good.bin", joinRecords({patternedRecord(19, 41)}));
  write("train.bin", joinRecords({patternedRecord(3, 1)}));
  write("test-partial.bin", joinRecords({patternedRecord(3, 1)}, 5));
  write("test-class.bin", joinRecords({patternedRecord(3, 5)}));
  std::filesystem::create_directories(dir_ / "busy");
  write("busy/notes.txt", {'h', 'i'});
  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "usage"},
      {"frobnicate", 2, "unknown command"},
      {"train --frob", 2, "unknown option '--frob'"},
      {"train --jobs 0", 2, "--jobs"},
      {"train --jobs many", 2, "--jobs"},
      {"train extra", 2, "unexpected argument"},
      {"train --data train.bin --data train.bin", 2, "'--data' is given more than once"},
      {"train --data --jobs 2", 2, "'--data' needs a value"},
      {"train --save", 2, "'--save' needs a value"},
      {"evaluate --test train.bin --report", 2, "'--report' needs a value"},
      {"classify --networks --top 2 a.png", 2, "'--networks' needs a value"},
      {"demo-data out/d.bin --test", 2, "'--test' needs a value"},
      {"convert-cifar100 cifar-good.bin out/x.bin extra", 2, "two arguments"},
      {"--version extra", 2, "nnet: unexpected argument 'extra'"},
      {"help train extra", 2, "nnet help: unexpected argument 'extra'"},
      {"--help train extra", 2, "unexpected argument 'extra'"},
      {"train --data missing.bin", 1, "missing.bin: No such file"},
      {"train --data empty.bin", 1, "empty.bin (the file is empty); 'nnet get-cifar100 "},
      {"train --data /dev/null", 1, "/dev/null: not a regular file"},
      {"train --data /dev/stdin < /dev/null", 1, "/dev/stdin: not a regular file"},
      {"train --data out", 1, "out: Is a directory"},
      {"train", 1, "data/train.bin"},
      {"evaluate --data train.bin", 2, "--test"},
      {"evaluate --data train.bin --test missing.bin", 1, "missing.bin"},
      {"evaluate --data train.bin --test out", 1, "out: Is a directory"},
      {"evaluate --data empty.bin --test train.bin --answers out/a.tsv", 1,
       "empty.bin (the file is empty)"},
      {"evaluate --data train.bin --test /dev/zero", 1, "/dev/zero: not a regular file"},
      {"evaluate --data train.bin --test test-partial.bin --answers out/a.tsv", 1, "length"},
      {"evaluate --data train.bin --test test-class.bin --answers out/a.tsv", 1, "class 5"},
      {"evaluate --data train.bin --test train.bin --answers nofolder/a.tsv", 1, "a.tsv"},
      {"evaluate --data train.bin --networks n.bin --test train.bin", 2,
       "--data and --networks cannot be given together"},
      {"evaluate --networks missing.bin --test train.bin --answers out/a.tsv", 1,
       "missing.bin: No such file"},
      {"evaluate --networks train.bin --test train.bin --answers out/a.tsv", 1,
       "train.bin: a training file, not a networks file"},
      {"evaluate --data train.bin --test train.bin --report nofolder/r", 1,
       "nofolder/r: No such file"},
      {"evaluate --data train.bin --test train.bin --report cifar-good.bin", 1,
       "cifar-good.bin: Not a directory"},
      {"evaluate --data train.bin --test train.bin --answers out/a.tsv --report busy", 1,
       "busy: the folder holds other files; only an empty folder or an earlier report is "
       "replaced"},
      {"train --data train.bin --save nofolder/n.bin", 1, "nofolder/n.bin: No such file"},
      {"train --data train.bin --save out", 1, "out: Is a directory"},
      {"classify a.png", 2, "--networks FILE is required"},
      {"classify --networks n.bin", 2, "no picture to classify"},
      {"classify --networks n.bin --top 0 a.png", 2, "--top"},
      {"classify --networks n.bin --top 101 a.png", 2, "--top"},
      {"classify --networks missing.bin a.png", 1, "missing.bin: No such file"},
      {"classify --networks train.bin a.png", 1, "train.bin: a training file, not a networks file"},
      {"convert-cifar100 cifar-short.bin", 2, "two arguments"},
      {"convert-cifar100 missing.bin out/x.bin", 1, "missing.bin"},
      {"convert-cifar100 cifar-short.bin out/x.bin", 1, "whole number"},
      {"convert-cifar100 cifar-coarse.bin out/x.bin", 1, "record 1: coarse label 20"},
      {"convert-cifar100 cifar-fine.bin out/x.bin", 1, "fine label 100"},
      {"convert-cifar100 cifar-mismatch.bin out/x.bin", 1, "record 1: fine label 41"},
      {"convert-cifar100 cifar-good.bin out", 1, "out: Is a directory"},
      {"convert-cifar100 cifar-coarse200.bin out/x.bin", 1, "record 0: coarse label 200 is not"},
      {"convert-cifar100 cifar-good.bin out/x.bin --test out/t.bin", 2, "single .bin file"},
      {"get-cifar100 out other", 2, "at most one argument"},
      {"get-cifar100 --md5 0123456789abcdef0123456789abcdef out", 2, "--md5 states"},
      {"get-cifar100 --from a.tar.gz --md5 0123 out", 2, "32 hexadecimal digits"},
      {"get-cifar100 --timeout 0 out", 2, "--timeout"},
      {"get-cifar100 --from ftp://host/a.tar.gz out", 2, "http:// or https://"},
      {"get-cifar100 --from missing.tar.gz out", 1, "missing.tar.gz: No such file"},
      {"demo-data", 2, "one argument"},
      {"demo-data out/d.bin --per-class 0", 2, "--per-class"},
      {"demo-data out/d.bin --groups 3,20", 2, "--groups"},
      {"demo-data out/d.bin --groups 5-2", 2, "--groups"},
      // The folders made for d.bin go again.
      {"demo-data out/new/deeper/d.bin --test train.bin/t.bin --per-class 1", 1, "t.bin"},
  };
  for (const auto& c : cases) {
    const CliResult r = nnet(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    if (*c.args != '\0') {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << r.err;
    }
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(filesIn("out"), 0u) << c.args;
  }
}

// What the commands say on standard error, whole: what was written, and why
// a file is refused where the reason is easily mistaken.
TEST_F(NnetCliTest, CommandsSayWhatTheyWroteAndWhyAFileIsRefused) {
  write("empty.bin", {});
  write("train.bin", joinRecords({patternedRecord(3, 1)}));
  write("converted.bin", joinRecords({patternedRecord(3, 1), patternedRecord(7, 4)}));
  const std::string converted =
      ": every record's class byte is 0 to 4, as in a training file: it looks converted already "
      "(an official CIFAR-100 file has fine labels 0 to 99 there)\n";
  const struct {
    const char* args;
    int status;
    std::string err;
    size_t files;  // in out/ afterwards
  } cases[] = {
      {"demo-data out/d.bin --per-class 1 --groups 2", 0,
       "nnet demo-data: wrote 5 training records (15.4 kB) to out/d.bin\n", 1},
      {"demo-data out/new/deeper/d.bin --per-class 1 --groups 2", 0,
       "nnet demo-data: wrote 5 training records (15.4 kB) to out/new/deeper/d.bin\n", 1},
      {"demo-data out/d.bin --test out/t.bin --per-class 1 --test-per-class 70 --groups 0-2", 0,
       "nnet demo-data: wrote 15 training records (46.1 kB) to out/d.bin\n"
       "nnet demo-data: wrote 1050 test records (3.2 MB) to out/t.bin\n",
       2},
      {"convert-cifar100 converted.bin out/x.bin", 1,
       "nnet convert-cifar100: converted.bin" + converted, 0},
      {"convert-cifar100 empty.bin out/x.bin", 1,
       "nnet convert-cifar100: empty.bin: the file is empty\n", 0},
      {"evaluate --data train.bin --test empty.bin", 1,
       "nnet evaluate: empty.bin: the file is empty\n", 0},
      {"train --data empty.bin", 1,
       "nnet train: No training data: " + pathOf("empty.bin") +
           " (the file is empty); 'nnet get-cifar100 cifar-100' downloads the CIFAR-100 pictures "
           "(161 MB) into cifar-100/train.bin, or 'nnet demo-data empty-demo.bin' writes demo "
           "pictures into a new file beside it\n",
       0},
  };
  for (const auto& c : cases) {
    const CliResult r = nnet(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(filesIn("out"), c.files) << c.args;
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::create_directories(dir_ / "out");
  }
}

// A limit on the size of files (ulimit -f) is found when the outputs' space
// is set aside, before anything is trained or answered: one line, no
// figures and nothing left; unless SIGXFSZ is left to end the process, which
// then removes its temporaries too. Untrained networks of a few groups
// answer.
TEST_F(NnetCliTest, AFileSizeLimitIsFoundBeforeTheWork) {
  SavedNetworks saved;
  restartSharedRandom();
  for (int32_t g : {0, 3, 11}) saved.bank.network(g) = makeGroupNetwork(RECORD_IMAGE_SIZE);
  saved.draws = 3 * groupLayerDraws();
  write("n.bin", encodeNetworks(saved));
  std::vector<Record> test;
  for (int i = 0; i < 200; ++i)
    test.push_back(solidRecord(static_cast<uint8_t>(i % 20), static_cast<uint8_t>(i % 5),
                               static_cast<uint8_t>(i)));
  write("test.bin", joinRecords(test));
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  ASSERT_EQ(nnet("evaluate --networks n.bin --test test.bin").status, 0);

  for (const bool signalled : {false, true})
    for (const char* args :
         {"evaluate --networks n.bin --test test.bin --answers out/a.tsv",
          "evaluate --networks n.bin --test test.bin --report out/r",
          "evaluate --networks n.bin --test test.bin --answers out/a.tsv --report out/r",
          "train --data train.bin --save out/n.bin"}) {
      // Only nnet's files are limited to 2 KiB: its standard output is a pipe.
      const std::string command = "cd '" + dir_.string() + "' && { (" +
                                  (signalled ? "" : "trap '' XFSZ; ") + "ulimit -f 2; exec '" +
                                  NNET_PATH "' " + args +
                                  ") 2> stderr.txt; echo $? > status.txt; } | cat > stdout.txt";
      ASSERT_EQ(std::system(command.c_str()), 0);
      EXPECT_EQ(read("status.txt"), signalled ? "153\n" : "1\n") << args;
      EXPECT_EQ(read("stdout.txt"), "") << args;
      const std::string err = read("stderr.txt");
      if (!signalled) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::string(std::strerror(EFBIG)) + " ("), std::string::npos) << err;
        EXPECT_NE(err.find(" bytes are needed for it)"), std::string::npos) << err;
      }
      EXPECT_EQ(filesIn("out"), 0u) << args;
    }
}

// Every command that "nnet help" lists (bench too, where it is built) has
// its usage on standard output for "--help" and "nnet help COMMAND", status 0.
TEST_F(NnetCliTest, HelpForEveryCommandAndTheVersion) {
  const CliResult list = nnet("help");
  EXPECT_EQ(list.status, 0);
  std::vector<std::string> commands;
  std::istringstream lines(list.out.substr(list.out.find("commands:\n")));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  ", 0) == 0) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  for (const char* command : {"train", "evaluate", "convert-cifar100", "demo-data", "get-cifar100"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << list.out;
  for (const std::string& command : commands)
    for (const std::string& args : {command + " --help", "help " + command}) {
      const CliResult r = nnet(args);
      EXPECT_EQ(r.status, 0) << args;
      EXPECT_EQ(r.out.rfind("usage: nnet " + command, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "") << args;
    }

  // The README's table of commands names every option of each usage line.
  std::ifstream readme(README_PATH);
  const std::string table{std::istreambuf_iterator<char>(readme), {}};
  for (const std::string& command : commands) {
    const std::string usage = nnet("help " + command).out;
    const size_t row = table.find("| `nnet " + command + " ");
    ASSERT_NE(row, std::string::npos) << command;
    const std::string entry = table.substr(row, table.find('\n', row) - row);
    const std::string synopsis = usage.substr(0, usage.find("\n\n"));
    for (size_t at = synopsis.find("--"); at != std::string::npos;
         at = synopsis.find("--", at + 2)) {
      const std::string option = synopsis.substr(at, synopsis.find_first_of(" ]\n", at) - at);
      EXPECT_NE(entry.find(option), std::string::npos) << command << " " << option;
    }
  }

  const CliResult version = nnet("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nnet " NN_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// Standard output that cannot be written is an error naming the reason.
TEST_F(NnetCliTest, AnUnwritableStandardOutputIsAnError) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {{"--version", "nnet: "}, {"help", "nnet: "}, {"help train", "nnet train: "}};
  for (const auto& c : cases) {
    const int raw = std::system(
        ("cd '" + dir_.string() + "' && '" NNET_PATH "' " + c.args + " > /dev/full 2> stderr.txt")
            .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.args;
    EXPECT_EQ(read("stderr.txt"),
              std::string(c.says) + "standard output: " + std::strerror(ENOSPC) + "\n");
  }
  // A networks file is placed only once its progress lines were written.
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  const int raw = std::system(("cd '" + dir_.string() +
                               "' && '" NNET_PATH
                               "' train --data train.bin --jobs 1 --save out/n.bin > /dev/full 2> "
                               "stderr.txt")
                                  .c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  const std::string err = read("stderr.txt");
  const std::string says = std::string("nnet train: standard output: ") + std::strerror(ENOSPC);
  EXPECT_NE(err.find(says), std::string::npos) << err;
  EXPECT_EQ(filesIn("out"), 0u);
}

TEST_F(NnetCliTest, ConvertCifar100RewritesTheClassByte) {
  // A sample holding only some classes still gets each its own index.
  const std::vector<std::pair<uint8_t, uint8_t>> labels = {{19, 41}, {4, 83},  {5, 39}, {1, 1},
                                                           {19, 89}, {17, 47}, {17, 96}};
  const uint8_t expectedClass[] = {0, 4, 1, 0, 4, 0, 4};
  std::vector<Record> in;
  for (auto [coarse, fine] : labels) in.push_back(patternedRecord(coarse, fine));
  write("cifar.bin", joinRecords(in));
  write("out/train.bin", {1, 2, 3});  // replaced
  const CliResult r = nnet("convert-cifar100 cifar.bin out/train.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  for (size_t i = 0; i < in.size(); ++i) in[i][1] = expectedClass[i];
  const std::string out = read("out/train.bin");
  const std::vector<uint8_t> expected = joinRecords(in);
  EXPECT_EQ(out, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(filesIn("out"), 1u);
}

TEST_F(NnetCliTest, DemoDataWritesBothFilesOrNeither) {
  // Files may grow to 1 MiB here: the training file (100 pictures, 0.3 MB)
  // fits, the test file (5000 pictures, 15 MB) cannot be written whole, and
  // the line says why.
  const std::string command = "cd '" + dir_.string() +
                              "' && trap '' XFSZ && ulimit -f 1024 && '" NNET_PATH
                              "' demo-data out/train.bin --test out/test.bin --per-class 1"
                              " --test-per-class 50 2> stderr.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string err = read("stderr.txt");
  EXPECT_EQ(err, "nnet demo-data: out/test.bin: " + std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_EQ(filesIn("out"), 0u) << "the training file appeared without the test file";
}

TEST_F(NnetCliTest, DemoDataIsFixedInterleavedAndSized) {
  ASSERT_EQ(nnet("demo-data out/a.bin --test out/t.bin --per-class 3 --test-per-class 2").status,
            0);
  ASSERT_EQ(nnet("demo-data out/b.bin --per-class 3").status, 0);
  const std::string a = read("out/a.bin"), b = read("out/b.bin"), t = read("out/t.bin");
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 20u * 5 * 3 * RECORD_SIZE);
  ASSERT_EQ(t.size(), 20u * 5 * 2 * RECORD_SIZE);
  EXPECT_NE(a.substr(0, t.size()), t);  // other pictures
  // Records go class by class, all groups in turn within each class.
  for (size_t i = 0; i < a.size() / RECORD_SIZE; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(a[i * RECORD_SIZE]), i % 20) << i;
    EXPECT_EQ(static_cast<uint8_t>(a[i * RECORD_SIZE + 1]), i / 20 % 5) << i;
  }
  // Pictures of one class differ from each other.
  EXPECT_NE(a.substr(2, RECORD_SIZE - 2), a.substr(100 * RECORD_SIZE + 2, RECORD_SIZE - 2));

  ASSERT_EQ(nnet("demo-data out/c.bin --per-class 2 --groups 7,2-3").status, 0);
  const std::string c = read("out/c.bin");
  ASSERT_EQ(c.size(), 3u * 5 * 2 * RECORD_SIZE);
  const uint8_t groups[] = {2, 3, 7};
  for (size_t i = 0; i < c.size() / RECORD_SIZE; ++i)
    EXPECT_EQ(static_cast<uint8_t>(c[i * RECORD_SIZE]), groups[i % 3]);
  EXPECT_EQ(filesIn("out"), 4u);
}

// Starts `argv` in `dir` with the interrupt signals at their default action
// (whatever the test was started with), its output in files there, and
// `environment` added to the test's own. Sends `sig` as soon as the first
// temporary file shows in dir/out (with `written`, once a temporary folder
// there holds a file of its own, other than its space set aside), and
// returns the wait status.
int interruptOnceTemporaryShows(const std::filesystem::path& dir,
                                const std::vector<std::string>& argv, int sig,
                                const std::vector<std::string>& environment = {},
                                bool written = false) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  posix_spawn_file_actions_addopen(&files, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  // Every signal but those that cannot be caught (SIGKILL, SIGSTOP).
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ADD_FAILURE() << argv[0] << ": " << std::strerror(spawned);
    return -1;
  }
  auto temporaryShows = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
      if (entry.path().filename().string().find(".tmp") == std::string::npos) continue;
      if (!written) return true;
      for (const auto& inside : std::filesystem::directory_iterator(entry.path(), ec))
        if (inside.path().filename() != RESERVED_SPACE_NAME) return true;
    }
    return false;
  };
  int status = 0;
  while (!temporaryShows()) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ADD_FAILURE() << argv[1] << " ended before its temporary showed";
      return status;
    }
    usleep(1000);
  }
  kill(pid, sig);
  waitpid(pid, &status, 0);
  return status;
}

// An interrupt while output files are being made removes their temporaries
// and ends nnet by the signal itself (the shell sees 128 + its number):
// while a demo file is made (one or two), while evaluate trains before
// writing its answers or its report, and while train trains before saving
// the networks; by any signal that ends a process and may be caught.
TEST_F(NnetCliTest, AnInterruptLeavesNoTemporaryAndEndsByItsSignal) {
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  const std::vector<std::string> demo = {NNET_PATH, "demo-data", "out/d.bin", "--per-class",
                                         "1000"},
                                 demoBoth = {NNET_PATH,   "demo-data",   "out/d.bin", "--test",
                                             "out/t.bin", "--per-class", "1000"},
                                 answers = {NNET_PATH, "evaluate", "--data",    "train.bin",
                                            "--test",  "test.bin", "--answers", "out/a.tsv",
                                            "--jobs",  "2"},
                                 report = {NNET_PATH,   "evaluate", "--data",   "train.bin",
                                           "--test",    "test.bin", "--report", "out/r",
                                           "--answers", "out/a.tsv"},
                                 save = {NNET_PATH,   "train",  "--data",
                                         "train.bin", "--save", "out/n.bin"};
  const struct {
    int sig;
    std::vector<std::string> args;
  } cases[] = {
      {SIGINT, demo},     {SIGTERM, demoBoth}, {SIGHUP, answers},  {SIGINT, save},
      {SIGTERM, report},  {SIGQUIT, save},     {SIGUSR1, report},  {SIGUSR2, answers},
      {SIGXFSZ, save},    {SIGXCPU, demo},     {SIGALRM, report},  {SIGVTALRM, save},
      {SIGPROF, answers}, {SIGIO, save},       {SIGPWR, demoBoth}, {SIGSTKFLT, save},
      {SIGABRT, report},  {SIGPIPE, save},     {SIGRTMIN, report}, {SIGRTMAX, save},
  };
  for (const auto& c : cases) {
    const int status = interruptOnceTemporaryShows(dir_, c.args, c.sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
        << strsignal(c.sig) << ": " << c.args[1] << " " << status;
    EXPECT_EQ(filesIn("out"), 0u) << strsignal(c.sig) << ": " << c.args[1];
    EXPECT_EQ(read("stderr.txt"), "") << strsignal(c.sig) << ": " << c.args[1];
  }
}

// A run killed outright (SIGKILL, which no handler sees) leaves its
// temporaries, report folder and all; the next run of the same outputs
// removes them, so that any number of killed runs leave no more than the
// last one's, and a whole run then leaves only its outputs.
TEST_F(NnetCliTest, AKilledRunsTemporariesGoWithTheNextRun) {
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  const std::vector<std::string> args = {NNET_PATH, "evaluate", "--data",   "train.bin",
                                         "--test",  "test.bin", "--report", "out/r"};
  for (int run = 0; run < 12; ++run) {
    const int status = interruptOnceTemporaryShows(dir_, args, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << run << ": " << status;
    EXPECT_EQ(filesIn("out"), 1u) << run;  // its own temporary folder, and no earlier one
  }
  // Networks of a file, so that the whole run trains nothing.
  SavedNetworks saved;
  restartSharedRandom();
  saved.bank.network(0) = makeGroupNetwork(RECORD_IMAGE_SIZE);
  saved.draws = groupLayerDraws();
  write("n.bin", encodeNetworks(saved));
  const CliResult r =
      nnet("evaluate --networks n.bin --test test.bin --report out/r --answers out/a.tsv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn("out"), 2u);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "out" / "r" / "index.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "out" / "a.tsv"));
}

// A full disk is refused at once, before any training or reading: one line
// that names the file and the space it needs, no progress line, and nothing
// left beside what filled it. Needs the right to mount a small tmpfs
// (root); the seconds each refusal took are reported.
TEST_F(NnetCliTest, AFullDiskIsRefusedBeforeTheWork) {
  const std::filesystem::path full = dir_ / "full";
  std::filesystem::create_directories(full);
  if (std::system(
          ("mount -t tmpfs -o size=64k tmpfs '" + full.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  // Every byte the disk takes; empty files can still be made.
  std::system(("head -c 64k /dev/zero > '" + (full / "filler").string() + "' 2>/dev/null").c_str());
  write("train.bin", joinRecords({solidRecord(0, 1, 90), solidRecord(3, 2, 40)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  const char* commands[] = {
      "train --data train.bin --save full/n.bin",
      "evaluate --data train.bin --test test.bin --answers full/a.tsv",
      "evaluate --data train.bin --test test.bin --report full/r",
  };
  for (const char* command : commands) {
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = nnet(command);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("refused in %.2f s: nnet %s\n", seconds, command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << command << ": " << r.err;
    EXPECT_NE(r.err.find(std::string(std::strerror(ENOSPC)) + " ("), std::string::npos)
        << command << ": " << r.err;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(filesIn("full"), 1u) << command;
  }
  std::system(("umount '" + full.string() + "'").c_str());
}

// A reader of standard output that goes away (SIGPIPE) leaves no temporary,
// run after run: each run also clears what an earlier one left.
TEST_F(NnetCliTest, AClosedPipeLeavesNoTemporary) {
  write("train.bin", joinRecords({solidRecord(0, 1, 90), solidRecord(1, 2, 40)}));
  for (int run = 0; run < 3; ++run) {
    const std::string command = "cd '" + dir_.string() +
                                "' && '" NNET_PATH
                                "' train --data train.bin --save out/n.bin 2>/dev/null | true";
    std::system(command.c_str());
    EXPECT_EQ(filesIn("out"), 0u) << run;
  }
}

// Every writer onto a device node, a FIFO with a reader and a link: the node
// stays a node, the FIFO's reader gets the bytes, the link stays a link and
// its target holds the file.
TEST_F(NnetCliTest, OutputsOntoDevicesFifosAndLinksKeepThem) {
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  ASSERT_EQ(nnet("train --data train.bin --save n.bin").status, 0);
  const std::string writers[] = {
      "train --data train.bin --save ",
      "evaluate --networks n.bin --test test.bin --answers ",
      "demo-data --per-class 1 --groups 0 ",
  };
  for (const std::string& writer : writers) {
    for (const char* destination : {"/dev/null", "out/fifo", "out/link"}) {
      std::filesystem::remove_all(dir_ / "out");
      std::filesystem::create_directories(dir_ / "out");
      ASSERT_EQ(::mkfifo((dir_ / "out" / "fifo").c_str(), 0644), 0);
      std::filesystem::create_symlink("target", dir_ / "out" / "link");
      const std::string command =
          "cd '" + dir_.string() +
          "' && { timeout 600 cat out/fifo > fromfifo & r=$!; } && '" NNET_PATH "' " + writer +
          destination + " > /dev/null 2> stderr.txt; s=$?; " +
          // A reader still waiting (nothing was written into the FIFO) is
          // let go: opening the FIFO for reading and writing never waits.
          "while kill -0 $r 2>/dev/null; do : 3<>out/fifo; sleep 0.02; done; exit $s";
      const int raw = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
          << writer << destination << ": " << read("stderr.txt");
      EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
      EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dir_ / "out/fifo")));
      EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "out" / "link"));
      const std::string fromFifo = read("fromfifo");
      if (std::string(destination) == "out/fifo") {
        EXPECT_GT(fromFifo.size(), 2u) << writer;
      } else {
        EXPECT_EQ(fromFifo, "") << writer << destination;
      }
      EXPECT_EQ(std::filesystem::exists(dir_ / "out" / "target"),
                std::string(destination) == "out/link")
          << writer << destination;
      EXPECT_EQ(filesIn("out"), std::string(destination) == "out/link" ? 3u : 2u)
          << writer << destination;
    }
  }
}

// A report folder given as a link is written where the link leads, and the
// link stays: a link to an empty folder, to an earlier report, to nothing
// yet (the folder is made there); a link to a file is no folder.
TEST_F(NnetCliTest, AReportThroughALinkIsWrittenWhereItLeads) {
  SavedNetworks saved;
  restartSharedRandom();
  saved.bank.network(0) = makeGroupNetwork(RECORD_IMAGE_SIZE);
  saved.draws = groupLayerDraws();
  write("n.bin", encodeNetworks(saved));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  std::filesystem::create_directories(dir_ / "empty");
  write("note.txt", {'h', 'i'});
  const struct {
    const char* target;  // of out/link, from out
    int status;
    const char* says;  // on standard error; empty for nothing
  } cases[] = {
      {"../empty", 0, ""},
      {"../empty", 0, ""},  // the report of the row before
      {"../made", 0, ""},
      {"../note.txt", 1, "out/link: Not a directory"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "out" / "link");
    std::filesystem::create_symlink(c.target, dir_ / "out" / "link");
    const CliResult r = nnet("evaluate --networks n.bin --test test.bin --report out/link");
    EXPECT_EQ(r.status, c.status) << c.target << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.target << ": " << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "out" / "link")) << c.target;
    EXPECT_EQ(filesIn("out"), 1u) << c.target;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".nnet-"), std::string::npos) << c.target;
    if (c.status == 0) {
      EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "out" / c.target / "index.html"))
          << c.target;
    }
  }
}

// An output into a read-only file system is refused at once, before any
// training or reading: one line, no summary of a training. Needs the right
// to mount a read-only tmpfs (root); the seconds each refusal took are
// reported.
TEST_F(NnetCliTest, AnOutputIntoAReadOnlyFolderIsRefusedBeforeTheWork) {
  const std::filesystem::path readOnly = dir_ / "ro";
  std::filesystem::create_directories(readOnly);
  if (std::system(("mount -t tmpfs -o ro,size=64k tmpfs '" + readOnly.string() + "' 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  write("train.bin", joinRecords({solidRecord(0, 1, 90), solidRecord(3, 2, 40)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  const char* commands[] = {
      "evaluate --data train.bin --test test.bin --report ro/r",
      "evaluate --data train.bin --test test.bin --answers ro/a.tsv",
      "train --data train.bin --save ro/n.bin",
      "demo-data ro/d.bin",
      "convert-cifar100 test.bin ro/c.bin",
  };
  for (const char* command : commands) {
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = nnet(command);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("refused in %.2f s: nnet %s\n", seconds, command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << command << ": " << r.err;
    EXPECT_NE(r.err.find(std::strerror(EROFS)), std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(r.out, "") << command;
  }
  std::system(("umount '" + readOnly.string() + "'").c_str());
}

// Every line on standard error starts with the name the tool was called by,
// without its folder: here a link named "mytool" in a folder of its own.
TEST_F(NnetCliTest, EveryLineCarriesTheNameAsCalled) {
  std::filesystem::create_directories(dir_ / "bin");
  std::filesystem::create_symlink(NNET_PATH, dir_ / "bin" / "mytool");
  write("empty.bin", {});
  write("train.bin", joinRecords({solidRecord(0, 1, 90), solidRecord(30, 1, 90)}, 7));
  const char* commands[] = {
      "bogus",
      "help bogus",
      "train --data missing.bin",
      "train --data empty.bin",
      "train --jobs x",
      "train --data a --data b",
      "evaluate --test missing.bin",
      "demo-data out/d.bin out/e.bin",
  };
  auto run = [&](const std::string& command) {
    const std::string shell = "cd '" + dir_.string() + "' && NN_TRAINING_THREADS=+2 bin/mytool " +
                              command + " > /dev/null 2> stderr.txt";
    std::system(shell.c_str());
    return read("stderr.txt");
  };
  for (const char* command : commands) {
    const std::string err = run(command);
    EXPECT_FALSE(err.empty()) << command;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("mytool", 0), 0u) << command << ": " << line;
  }
  // The warnings of a file and of the variable, and the summary.
  const std::string err = run("train --data train.bin");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("mytool", 0), 0u) << line;
}

// Every file under `folder`, by its path within it.
std::vector<std::string> namesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// An interrupt while the report folder is written (a file shows in its
// temporary folder) waits for the folder to be renamed into place, and so
// does the removal of an earlier report it replaces: the report is there
// whole (the new one or the earlier one), or not at all, and nothing else is
// left beside it.
TEST_F(NnetCliTest, AnInterruptOfTheReportLeavesItWholeOrAbsent) {
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  std::vector<Record> tests;
  for (uint8_t i = 0; i < 40; ++i) tests.push_back(solidRecord(0, i % 5, i));
  write("test.bin", joinRecords(tests));
  // Networks of a file, so that no run trains.
  ASSERT_EQ(nnet("train --data train.bin --save n.bin").status, 0);
  ASSERT_EQ(nnet("evaluate --networks n.bin --test test.bin --report whole").status, 0);
  const std::vector<std::string> whole = namesUnder(dir_ / "whole");
  ASSERT_GT(whole.size(), 2u);
  for (const bool earlier : {false, true}) {
    if (earlier) std::filesystem::copy(dir_ / "whole", dir_ / "out" / "r");
    const int status = interruptOnceTemporaryShows(
        dir_,
        {NNET_PATH, "evaluate", "--networks", "n.bin", "--test", "test.bin", "--report", "out/r"},
        SIGINT, {}, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(read("stderr.txt"), "");
    if (!earlier && filesIn("out") == 0) continue;  // interrupted before the rename
    ASSERT_EQ(filesIn("out"), 1u) << earlier;
    EXPECT_EQ(namesUnder(dir_ / "out" / "r"), whole) << earlier;
    std::filesystem::remove_all(dir_ / "out" / "r");
  }
}

// The same for the Windows build under Wine, which hands a SIGINT to the
// program as a Ctrl-C event; the process then ends with
// STATUS_CONTROL_C_EXIT, of which a Linux parent sees the low byte. Needs
// build/win32 and the Wine prefix that its tests use.
TEST_F(NnetCliTest, CtrlCUnderWineLeavesNoTemporary) {
  const std::string program = NNET_WIN32_PATH, wine = WINE_PROGRAM, prefix = WINE_PREFIX;
  if (wine.empty() || !std::filesystem::exists(program) || !std::filesystem::is_directory(prefix))
    GTEST_SKIP() << "needs Wine, " << program << " and the Wine prefix " << prefix;
  write("train.bin", joinRecords({solidRecord(0, 1, 90)}));
  write("test.bin", joinRecords({solidRecord(0, 1, 90)}));
  // Files being written, and a report's folder with its space set aside.
  const std::vector<std::string> runs[] = {
      {wine, program, "demo-data", "out/d.bin", "--test", "out/t.bin", "--per-class", "1000"},
      {wine, program, "evaluate", "--data", "train.bin", "--test", "test.bin", "--report", "out/r"},
  };
  for (const auto& args : runs) {
    const int status =
        interruptOnceTemporaryShows(dir_, args, SIGINT, {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (INTERRUPTED_STATUS_WINDOWS & 0xFF))
        << args[2] << ": " << status;
    // The handler deletes temporaries that are still open, whose names go as
    // their handles close; Wine's server closes a dead process's handles
    // just after the process is seen to end, so wait for that server to
    // finish.
    if (filesIn("out") != 0) {
      EXPECT_EQ(std::system(("WINEPREFIX='" + prefix + "' '" WINESERVER_PROGRAM "' -w").c_str()),
                0);
    }
    EXPECT_EQ(filesIn("out"), 0u) << args[2];
  }
}

// The Windows build under Wine, the training file removed once the first
// group has trained: the groups trained and those not are said, with the
// system's reason (each line as the Windows C runtime ends it), and the
// status is 1 (what the read said is used after its group's own heap is
// gone, so it must have left that heap first).
TEST_F(NnetCliTest, ATrainingFileRemovedUnderWineIsSaid) {
  const std::string program = NNET_WIN32_PATH, wine = WINE_PROGRAM, prefix = WINE_PREFIX;
  if (wine.empty() || !std::filesystem::exists(program) || !std::filesystem::is_directory(prefix))
    GTEST_SKIP() << "needs Wine, " << program << " and the Wine prefix " << prefix;
  std::vector<Record> records;
  for (const uint8_t group : {0, 3, 5, 9}) records.push_back(solidRecord(group, 1, group));
  write("train.bin", joinRecords(records));
  const std::string command =
      "cd '" + dir_.string() + "' && { WINEPREFIX='" + prefix + "' WINEDEBUG=-all '" + wine +
      "' '" + program +
      "' train --data train.bin --jobs 1 > out.txt 2> err.txt & } && "
      "until [ -s out.txt ]; do sleep 0.05; done && rm train.bin && wait $!";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  EXPECT_TRUE(std::regex_match(
      read("err.txt"),
      std::regex("nnet train: trained [1-3] of the 4 groups that have records, [0-9]+ steps in "
                 "[0-9.]+ s\r?\n"
                 "nnet train: train\\.bin: No such file or directory \\(read again during "
                 "training\\); groups? 0[0-9, and]* (was|were) trained from the file as it was "
                 "first read, groups? [0-9, and]*9 (was|were) not trained\r?\n")))
      << read("err.txt");
}

}  // namespace
