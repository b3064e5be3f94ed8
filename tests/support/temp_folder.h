// A folder of each test's own for the files it writes, named so that tests
// running at the same time never share one: ctest -j runs test programs side
// by side, and two builds or checkouts may run the same program at once.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "tests/support/records.h"

// A new, empty folder under the system's temporary folder, named after this
// process and the running test: nn_<pid>_<suite>_<test>.
inline std::filesystem::path makeTestFolder() {
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = static_cast<long>(getpid());
#endif
  std::string name = "nn_" + std::to_string(pid);
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("_") + info->test_suite_name() + "_" + info->name();
  // Parameterised tests have slashes in their names.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Gives each test its folder in dir_ and removes it afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTestFolder(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

  // Writes a file of the folder; its path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = pathOf(name);
    EXPECT_TRUE(writeBytes(path, bytes)) << path;
    return path;
  }

  // A training file of the records and `extra` bytes of 0xAB after them.
  std::string writeRecords(const std::vector<Record>& records, size_t extra = 0,
                           const std::string& name = "train.bin") const {
    return write(name, joinRecords(records, extra, 0xAB));
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  size_t filesIn(const std::string& folder = ".") const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_ / folder),
                                             std::filesystem::directory_iterator()));
  }

  std::filesystem::path dir_;
};
