#include "tools/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using OutputFileTest = TempFolderTest;

TEST_F(OutputFileTest, AppearsOnlyOnCommitAndReplacesTheOldFile) {
  const fs::path dest = dir_ / "out.bin";
  { std::ofstream(dest) << "old"; }
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(dest.string(), error)) << error;
  EXPECT_TRUE(out.write("new bytes", 9));
  EXPECT_EQ(read("out.bin"), "old");  // untouched until the commit
  EXPECT_EQ(filesIn(), 2u);
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(read("out.bin"), "new bytes");
  EXPECT_EQ(filesIn(), 1u);
}

TEST_F(OutputFileTest, AbandonedOrFailedLeavesNothingBehind) {
  const fs::path dest = dir_ / "out.bin";
  {
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.open(dest.string(), error));
    out.write("half", 4);
  }  // never committed
  EXPECT_EQ(filesIn(), 0u);

  std::string error;
  OutputFile out;
  EXPECT_FALSE(out.open((dir_ / "no" / "such" / "folder.bin").string(), error));
  EXPECT_NE(error.find("folder.bin"), std::string::npos);
  EXPECT_FALSE(out.open(dir_.string(), error));  // a folder is no file
  EXPECT_EQ(error, dir_.string() + ": " + std::strerror(EISDIR));
  EXPECT_EQ(filesIn(), 0u);
}

#ifndef _WIN32
// A full disk is named, whether the bytes reach the system in the write
// (more than the stream's buffer holds) or only when the file is finished:
// the temporary's descriptor is pointed at /dev/full, which refuses every
// write with ENOSPC.
TEST_F(OutputFileTest, AFullDiskIsNamedAndLeavesNothingBehind) {
  for (size_t size : {size_t{10}, size_t{1} << 20}) {
    const std::string dest = pathOf("out.bin");
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.open(dest, error)) << error;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, fileno(out.stream())), 0);
    ::close(full);
    const std::vector<char> bytes(size, 'x');
    out.write(bytes.data(), bytes.size());
    EXPECT_FALSE(out.commit(error)) << size;
    EXPECT_EQ(error, dest + ": " + std::strerror(ENOSPC)) << size;
    EXPECT_EQ(filesIn(), 0u) << size;
  }
}
#endif

TEST_F(OutputFileTest, TemporariesAreCreatedOnlyWhereNothingIs) {
  // Neither a file nor a link of the name is written through.
  const fs::path taken = dir_ / "taken";
  { std::ofstream(taken) << "keep"; }
  errno = 0;
  EXPECT_EQ(createExclusively(taken.string()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read("taken"), "keep");
#ifndef _WIN32
  const fs::path link = dir_ / "link";
  fs::create_symlink(taken, link);
  EXPECT_EQ(createExclusively(link.string()), nullptr);
  EXPECT_EQ(read("taken"), "keep");
#endif
  std::FILE* fresh = createExclusively((dir_ / "fresh").string());
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(std::fputs("new", fresh), 0);
  std::fclose(fresh);
  EXPECT_EQ(read("fresh"), "new");
}

}  // namespace
