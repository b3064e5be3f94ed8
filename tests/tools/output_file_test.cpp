#include "tools/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nn_output_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(OutputFileTest, AppearsOnlyOnCommitAndReplacesTheOldFile) {
  const fs::path dest = dir_ / "out.bin";
  { std::ofstream(dest) << "old"; }
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(dest.string(), error)) << error;
  EXPECT_TRUE(out.write("new bytes", 9));
  EXPECT_EQ(contents(dest), "old");  // untouched until the commit
  EXPECT_EQ(entries(), 2u);
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(contents(dest), "new bytes");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AbandonedOrFailedLeavesNothingBehind) {
  const fs::path dest = dir_ / "out.bin";
  {
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.open(dest.string(), error));
    out.write("half", 4);
  }  // never committed
  EXPECT_EQ(entries(), 0u);

  std::string error;
  OutputFile out;
  EXPECT_FALSE(out.open((dir_ / "no" / "such" / "folder.bin").string(), error));
  EXPECT_NE(error.find("folder.bin"), std::string::npos);
  EXPECT_FALSE(out.open(dir_.string(), error));  // a folder is no file
  EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, TemporariesAreCreatedOnlyWhereNothingIs) {
  // Neither a file nor a link of the name is written through.
  const fs::path taken = dir_ / "taken";
  { std::ofstream(taken) << "keep"; }
  errno = 0;
  EXPECT_EQ(createExclusively(taken.string()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(taken), "keep");
#ifndef _WIN32
  const fs::path link = dir_ / "link";
  fs::create_symlink(taken, link);
  EXPECT_EQ(createExclusively(link.string()), nullptr);
  EXPECT_EQ(contents(taken), "keep");
#endif
  std::FILE* fresh = createExclusively((dir_ / "fresh").string());
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(std::fputs("new", fresh), 0);
  std::fclose(fresh);
  EXPECT_EQ(contents(dir_ / "fresh"), "new");
}

}  // namespace
