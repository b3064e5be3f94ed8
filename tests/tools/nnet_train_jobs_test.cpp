// `nnet train` prints the same bytes with and without --jobs, trained for
// real on a small file, and fails naming the reason when it cannot print them
// (release builds only: slow under the sanitizers).

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <regex>

#include "cli_support.h"
#include "dataset/training_file.h"

namespace {

using NnetTrainJobsTest = CliTest;

#ifdef NDEBUG
// One group's records (group 3), with a record of another group's number
// beyond 19 and a partial record that training must pass over.
std::vector<uint8_t> oneGroupsFile() {
  std::vector<Record> records;
  for (int i = 0; i < 6; ++i)
    records.push_back(
        solidRecord(i == 4 ? 21 : 3, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(40 * i)));
  return joinRecords(records, 100, 9);
}

TEST_F(NnetTrainJobsTest, SameOutputWithAndWithoutJobs) {
  write("train.bin", oneGroupsFile());

  // Both runs at once: each uses one thread for its one group.
  auto sequential = std::async(std::launch::async, [&] {
    return std::system(("cd '" + dir_.string() +
                        "' && '" NNET_PATH "' train --data train.bin --jobs 1 > one.txt 2> one.err")
                           .c_str());
  });
  auto parallel = std::async(std::launch::async, [&] {
    return std::system(("cd '" + dir_.string() +
                        "' && '" NNET_PATH
                        "' train --data=train.bin --jobs 4 > jobs.txt 2> jobs.err")
                           .c_str());
  });
  EXPECT_EQ(sequential.get(), 0);
  EXPECT_EQ(parallel.get(), 0);
  const std::string one = read("one.txt");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 100);
  EXPECT_EQ(one.rfind("case 1000 err=", 0), 0u);
  EXPECT_EQ(read("jobs.txt"), one);
  // No bar when standard error is not a terminal: the warnings about the
  // file, then the summary, the same for both but for the time.
  const std::string said =
      "nnet train: warning: train.bin: 100 bytes after the last whole record are ignored\n"
      "nnet train: warning: train.bin: 1 record has a group beyond 19 and is ignored\n"
      "nnet train: trained 1 group (the others have no records), 100000 steps in ";
  for (const char* err : {"one.err", "jobs.err"}) {
    const std::string text = read(err);
    EXPECT_EQ(text.substr(0, said.size()), said) << err;
    EXPECT_EQ(text.substr(text.size() - 3), " s\n") << err;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << err;
  }
}

// The training file removed while two workers train: after the summary of
// the groups trained, one line names the file, those groups and the groups
// left untrained, and the status is 1.
TEST_F(NnetTrainJobsTest, ATrainingFileRemovedDuringTrainingGivesOneLine) {
  std::vector<Record> records;
  for (uint8_t group = 0; group < 20; ++group) records.push_back(solidRecord(group, 1, group));
  write("train.bin", joinRecords(records));
  const std::string command =
      "cd '" + dir_.string() +
      "' && { '" NNET_PATH
      "' train --data train.bin --jobs 2 > out.txt 2> err.txt & } && "
      "until [ -s out.txt ]; do sleep 0.01; done && rm train.bin && wait $!";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
  const std::string err = read("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_TRUE(std::regex_search(
      err, std::regex("^nnet train: trained [0-9]+ of the 20 groups that have records, [0-9]+ "
                      "steps in [0-9.]+ s\n"
                      "nnet train: train\\.bin: No such file or directory \\(read again during "
                      "training\\); (groups? [0-9, and to]+ (was|were) trained from the file as "
                      "it was first read, )?groups? [0-9, and to]+19 (was|were) not trained\n$")))
      << err;
}

// The address space held (ulimit -v) below what one group's samples take,
// and far below the memory budget: that group is said to have run out of
// memory, not to be over the budget, the other group trains, and nothing is
// saved.
TEST_F(NnetTrainJobsTest, MemoryThatRunsOutIsSaidAndNothingIsSaved) {
  std::vector<Record> records{solidRecord(2, 0, 40)};
  for (int i = 0; i < 20000; ++i)
    records.push_back(
        solidRecord(7, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(i * 7 % 256)));
  write("train.bin", joinRecords(records));
  // On a worker the group is read again on the asking thread, which runs
  // out too.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const int raw =
        std::system(("cd '" + dir_.string() +
                     "' && (ulimit -v 200000 && '" NNET_PATH "' train --data train.bin --jobs " +
                     jobs + " --save n.net > out.txt 2> err.txt)")
                        .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_TRUE(std::regex_match(
        read("err.txt"),
        std::regex("nnet train: trained 1 of the 2 groups that have records, 100000 steps in "
                   "[0-9.]+ s\n"
                   "nnet train: out of memory reading group 7, which was not trained\n")))
        << read("err.txt");
    const std::string lines = read("out.txt");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 100);
    EXPECT_EQ(filesIn(), 4u);  // the data, the two outputs and the "out" folder: no n.net
  }
}

// Two groups' records, all of them used (no warning).
std::vector<uint8_t> twoGroupsFile() {
  std::vector<Record> records;
  for (int i = 0; i < 6; ++i)
    records.push_back(
        solidRecord(i % 2 == 0 ? 3 : 8, static_cast<uint8_t>(i % 5), static_cast<uint8_t>(40 * i)));
  return joinRecords(records);
}

// Progress lines that cannot be written fail the command after the first
// group, with the one line that names why: no summary of a training that
// went on for nothing.
TEST_F(NnetTrainJobsTest, ProgressLinesThatCannotBeWrittenFailTheCommand) {
  write("train.bin", twoGroupsFile());
  const int full =
      std::system(("cd '" + dir_.string() +
                   "' && '" NNET_PATH "' train --data train.bin --jobs 1 > /dev/full 2> full.err")
                      .c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
  EXPECT_EQ(read("full.err"),
            "nnet train: standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
}

// What a terminal shows of `bytes`: carriage returns, line feeds and
// "erase to the end of the line" are followed, other bytes are written in
// place (no wrapping).
std::vector<std::string> screenLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string& line = lines.back();
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else {
      if (column < line.size())
        line[column] = bytes[i];
      else
        line.push_back(bytes[i]);
      ++column;
    }
  }
  // A blank cell shows as nothing: the bar is wiped with spaces where the
  // terminal is not known to take the escape that clears a line's end.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// nnet train with standard output and standard error on one terminal: the
// progress bar goes around the progress lines, so that the screen holds
// them whole, and it counts the two groups that have records.
TEST_F(NnetTrainJobsTest, OnATerminalTheBarLeavesTheLinesWhole) {
  write("train.bin", twoGroupsFile());
  int terminal = -1, side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    dup2(side, 1);
    dup2(side, 2);
    close(side);
    close(terminal);
    if (chdir(dir_.c_str()) == 0)
      execl(NNET_PATH, NNET_PATH, "train", "--data", "train.bin", "--jobs", "2",
            static_cast<char*>(nullptr));
    _exit(127);
  }
  close(side);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(terminal);  // the read ends with EIO once the child's side is closed
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_NE(shown.find("nnet: ["), std::string::npos);  // the bar has the name too
  EXPECT_NE(shown.find("] groups 1/2 "), std::string::npos);
  EXPECT_NE(shown.find("] groups 2/2 "), std::string::npos);
  EXPECT_EQ(shown.find("/20 "), std::string::npos);
  const std::vector<std::string> lines = screenLines(shown);
  const std::regex progressLine("case [0-9]+ err=[0-9]+\\.[0-9]{6}");
  size_t progressLines = 0;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], progressLine)) << i << ": " << lines[i];
    ++progressLines;
  }
  EXPECT_EQ(progressLines, 200u);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("nnet train: trained 2 groups (the others have no "
                                          "records), 200004 steps in ",
                                          0),
            0u)
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "");  // the bar wiped
}
#else
TEST(NnetTrainJobsTest, SameOutputWithAndWithoutJobs) {
  GTEST_SKIP() << "release builds only";
}
#endif

}  // namespace
