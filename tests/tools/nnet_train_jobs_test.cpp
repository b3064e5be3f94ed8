// `nnet train` prints the same bytes with and without --jobs, trained for
// real on a small file, and fails naming the reason when it cannot print them
// (release builds only: slow under the sanitizers).

#include <cerrno>
#include <cstring>
#include <future>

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

// Progress lines that cannot be written fail the command, naming why (the
// line comes after the training, which does not stop for it).
TEST_F(NnetTrainJobsTest, ProgressLinesThatCannotBeWrittenFailTheCommand) {
  write("train.bin", oneGroupsFile());
  const int full =
      std::system(("cd '" + dir_.string() +
                   "' && '" NNET_PATH "' train --data train.bin > /dev/full 2> full.err")
                      .c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
  const std::string err = read("full.err");
  const std::string reason =
      "nnet train: standard output: " + std::string(std::strerror(ENOSPC)) + "\n";
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), reason.size())), reason) << err;
}
#else
TEST(NnetTrainJobsTest, SameOutputWithAndWithoutJobs) {
  GTEST_SKIP() << "release builds only";
}
#endif

}  // namespace
