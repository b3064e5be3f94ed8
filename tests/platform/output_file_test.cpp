#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include "platform/file_system.h"
#include "platform/output_folder.h"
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

// A reserved file holds its space until it is written, and is then cut to
// what was written.
TEST_F(OutputFileTest, AReservedFileEndsAtWhatWasWritten) {
  const fs::path dest = dir_ / "out.bin";
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(dest.string(), error)) << error;
  ASSERT_TRUE(out.reserve(100000, error)) << error;
  EXPECT_EQ(fs::file_size(temporaryNameFor(dest.string(), 0)), 100000u);
  EXPECT_TRUE(out.write("short", 5));
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(read("out.bin"), "short");
  EXPECT_EQ(filesIn(), 1u);
}

// An output folder's temporary folder is made at open, holds the space set
// aside until the files are written, and is held for its writer: a killed
// run's folders (with what they held) are removed by the next run of the
// same destination, a running writer's stays. Under a folder whose name is
// no ANSI text on Windows.
TEST_F(OutputFileTest, AFolderIsHeldReservedAndAKilledRunsFoldersGo) {
  const std::string parent = pathOf("dossier \xc3\xa9t\xc3\xa9 \xe2\x82\xac");
  fs::create_directory(pathOfUtf8(parent));
  const std::string dest = utf8OfPath(pathOfUtf8(parent) / "report");
  for (int killed = 0; killed < TEMPORARY_ATTEMPTS; ++killed) {
    fs::create_directory(pathOfUtf8(temporaryNameFor(dest, killed)));
    std::FILE* left = openFile(temporaryNameFor(dest, killed) + "/index.html", "wb");
    ASSERT_NE(left, nullptr);
    std::fclose(left);
  }
  auto entriesBeside = [&] {
    return std::distance(fs::directory_iterator(pathOfUtf8(parent)), fs::directory_iterator());
  };
  const EarlierOutput none{[](const fs::path&) { return false; }, "nothing"};
  std::string error, leftover;
  std::optional<OutputFolder> running;
  OutputFolder next;
  ASSERT_TRUE(running.emplace().open(dest, none, error)) << error;
  ASSERT_TRUE(next.open(dest, none, error)) << error;
  EXPECT_EQ(entriesBeside(), 2);
  ASSERT_TRUE(next.reserve(200000, error)) << error;
  EXPECT_EQ(fs::file_size(pathOfUtf8(temporaryNameFor(dest, 1)) / RESERVED_SPACE_NAME), 200000u);
  ASSERT_TRUE(next.commit({{"a.txt", {'a'}}, {"b.txt", {'b', 'b'}}}, error, leftover)) << error;
  EXPECT_EQ(leftover, "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(pathOfUtf8(dest)))
    names.push_back(utf8OfPath(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(fs::is_directory(pathOfUtf8(temporaryNameFor(dest, 0))));  // still held
  running.reset();
  EXPECT_EQ(entriesBeside(), 1);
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

TEST_F(OutputFileTest, TheTemporarysNameHasOneLengthAndNamesItsDestination) {
  // Any name a folder takes can be written: 255 bytes too.
  const std::string longest(255, 'n');
  for (const std::string& name : {std::string("a"), std::string(238, 'x'), longest}) {
    const std::string temporary = temporaryNameFor(pathOf(name), 0);
    EXPECT_EQ(fs::path(temporary).filename().string().size(), 28u) << name.size();
    EXPECT_EQ(fs::path(temporary).parent_path(), dir_);
  }
  EXPECT_NE(temporaryNameFor(pathOf("a"), 0), temporaryNameFor(pathOf("b"), 0));
  EXPECT_NE(temporaryNameFor(pathOf("a"), 0), temporaryNameFor(pathOf("a"), 1));
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(pathOf(longest), error)) << error;
  out.write("long", 4);
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(read(longest), "long");
}

#ifndef _WIN32
// Where the bytes go for each kind of destination: a link's final target is
// replaced and the link stays; what is no regular file is written straight
// into and stays what it is; a replaced file keeps its mode.
TEST_F(OutputFileTest, SpecialDestinationsKeepWhatTheyAre) {
  { std::ofstream(dir_ / "target") << "old"; }
  fs::create_symlink("target", dir_ / "link");
  fs::create_symlink("link", dir_ / "link-to-link");
  fs::create_symlink("absent", dir_ / "dangling");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("../target", dir_ / "sub" / "up");
  { std::ofstream(dir_ / "private") << "old"; }
  fs::permissions(dir_ / "private", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::mkfifo(pathOf("fifo").c_str(), 0644), 0);
  const struct {
    const char* destination;
    const char* holder;  // the regular file that gets the bytes; empty: none
    fs::file_type stays;
  } cases[] = {
      {"link", "target", fs::file_type::symlink},
      {"link-to-link", "target", fs::file_type::symlink},
      {"sub/up", "target", fs::file_type::symlink},
      {"dangling", "absent", fs::file_type::symlink},
      {"private", "private", fs::file_type::regular},
      {"fifo", "", fs::file_type::fifo},
      {"/dev/null", "", fs::file_type::character},
  };
  for (const auto& c : cases) {
    const std::string destination =
        c.destination[0] == '/' ? std::string(c.destination) : pathOf(c.destination);
    std::string fromFifo;
    std::thread reader;
    if (std::string(c.destination) == "fifo")
      reader = std::thread([&] { fromFifo = read("fifo"); });
    std::string error;
    OutputFile out;
    ASSERT_TRUE(out.open(destination, error)) << error;
    out.write("new", 3);
    EXPECT_TRUE(out.commit(error)) << c.destination << ": " << error;
    if (reader.joinable()) reader.join();
    EXPECT_EQ(fs::symlink_status(destination).type(), c.stays) << c.destination;
    if (*c.holder != '\0') {
      EXPECT_EQ(read(c.holder), "new") << c.destination;
    }
    if (std::string(c.destination) == "fifo") {
      EXPECT_EQ(fromFifo, "new");
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
          << c.destination << ": " << entry.path();
  }
  EXPECT_EQ(fs::status(dir_ / "private").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A replaced file keeps its owner and group where the process may set them
// (as root, any).
TEST_F(OutputFileTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const std::string dest = pathOf("owned");
  { std::ofstream(dest) << "old"; }
  ASSERT_EQ(::chown(dest.c_str(), 4321, 8765), 0);
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(dest, error)) << error;
  out.write("new", 3);
  ASSERT_TRUE(out.commit(error)) << error;
  struct stat info;
  ASSERT_EQ(::stat(dest.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  EXPECT_EQ(read("owned"), "new");
}

// A temporary that a killed run left is removed by the next run of the same
// destination; one that a running writer holds stays, and so does every
// other file, a link of the temporary's name too.
TEST_F(OutputFileTest, AStaleTemporaryOfTheSameOutputAloneIsRemoved) {
  const std::string dest = pathOf("out.bin");
  const std::string stale = temporaryNameFor(dest, 0);
  { std::ofstream(stale) << "left by a killed run"; }
  { std::ofstream(temporaryNameFor(pathOf("other.bin"), 0)) << "another output's"; }
  { std::ofstream(dir_ / "keep") << "keep"; }
  fs::create_symlink("keep", temporaryNameFor(dest, 1));
  std::string error;
  OutputFile running;
  ASSERT_TRUE(running.open(pathOf("busy.bin"), error)) << error;
  const std::string busy = temporaryNameFor(pathOf("busy.bin"), 0);
  ASSERT_TRUE(fs::exists(busy));

  OutputFile next;
  ASSERT_TRUE(next.open(dest, error)) << error;
  OutputFile alongside;  // another writer of busy.bin gets the next free name
  ASSERT_TRUE(alongside.open(pathOf("busy.bin"), error)) << error;
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(temporaryNameFor(pathOf("busy.bin"), 1)));
  EXPECT_TRUE(fs::exists(temporaryNameFor(pathOf("other.bin"), 0)));
  EXPECT_TRUE(fs::is_symlink(temporaryNameFor(dest, 1)));
  EXPECT_EQ(read("keep"), "keep");
  next.write("new", 3);
  ASSERT_TRUE(next.commit(error)) << error;
  EXPECT_EQ(read("out.bin"), "new");
  EXPECT_FALSE(fs::exists(stale));
}
#endif

}  // namespace
