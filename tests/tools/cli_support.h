// Running the built nnet binary from a test, in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

struct CliResult {
  int status;
  std::string out, err;
};

// The test's folder, with an empty "out" folder in it.
class CliTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "out");
  }

  // Runs "nnet ARGS" in the test's folder; ARGS is shell text.
  CliResult nnet(const std::string& args) const {
    const std::string command =
        "cd '" + dir_.string() + "' && '" NNET_PATH "' " + args + " > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    CliResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
    std::filesystem::remove(dir_ / "stdout.txt");
    std::filesystem::remove(dir_ / "stderr.txt");
    return r;
  }
};
