/*
 * Checks what the platform helpers promise their callers: how a program name is cut from argv[0],
 * which texts count as whole numbers, how arguments are collected, and that a started thread runs
 * its work. The program name is kept between calls, so the first test reads it before setting it
 * and its rows depend on their order.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace {

// The name the lines on standard error begin with: argv[0] without its
// folder (and, on Windows, without ".exe" in any case); a name that leaves
// nothing keeps the one before.
TEST(ProgramName, IsTheCalledNameWithoutItsFolder) {
  // The prefix is empty until a name is set, so this must run before the first setProgramName in
  // the process.
  EXPECT_EQ(programPrefix(), "");
  struct Case {
    const char* argv0;
    std::string expected;
  };
#ifdef _WIN32
  const Case cases[] = {{"C:\\tools\\nnet.exe", "nnet"},
                        {"D:NNET.EXE", "NNET"},
                        {"a/b\\run.Exe", "run"},
                        {".exe", ".exe"},
                        {"folder\\", ".exe"},
                        {"x.exe.txt", "x.exe.txt"}};
#else
  // Order matters: "folder/" leaves nothing after the slash, so it expects the name set by the row
  // above it.
  const Case cases[] = {{"/usr/bin/nnet", "nnet"},
                        {"./build/nnet.exe", "nnet.exe"},
                        {"a\\b", "a\\b"},
                        {"folder/", "a\\b"},
                        {"plain", "plain"}};
#endif
  for (const Case& c : cases) {
    setProgramName(c.argv0);
    EXPECT_EQ(programName(), c.expected) << c.argv0;
  }
  // A null argv[0] changes nothing: the last row's name stays, and the prefix adds a colon and a
  // space.
  setProgramName(nullptr);
  EXPECT_EQ(programPrefix(), cases[std::size(cases) - 1].expected + ": ");
}

TEST(WholeNumber, TakesDecimalDigitsOnly) {
  // Larger values stop at 2^62 instead of failing or wrapping; the row of nines would not even fit
  // in 64 bits.
  constexpr uint64_t MOST = uint64_t{1} << 62;
  const struct {
    const char* text;
    std::optional<uint64_t> expected;
  } cases[] = {{"0", 0},
               {"007", 7},
               {"4611686018427387904", MOST},
               {"4611686018427387903", MOST - 1},
               {"99999999999999999999999", MOST},
               {"", std::nullopt},
               {"-1", std::nullopt},
               {"+1", std::nullopt},
               {" 1", std::nullopt},
               {"1 ", std::nullopt},
               {"0x10", std::nullopt},
               {"1e3", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text), c.expected) << "'" << c.text << "'";
}

#ifndef _WIN32
// Elsewhere than on Windows the arguments are argv's own, after the name.
TEST(CommandLine, IsTheArgumentsAfterTheName) {
  char name[] = "nnet", first[] = "--data", second[] = "caf\xc3\xa9.bin";
  char* argv[] = {name, first, second, nullptr};
  EXPECT_EQ(commandLineArguments(3, argv), (std::vector<std::string>{"--data", "caf\xc3\xa9.bin"}));
  EXPECT_TRUE(commandLineArguments(1, argv).empty());
  EXPECT_TRUE(commandLineArguments(0, argv).empty());
}
#endif

TEST(Threads, TheMachineIsToldAndAThreadRuns) {
  EXPECT_GE(availableProcessors(), 1);
#if defined(__linux__) || defined(_WIN32)
  EXPECT_GT(physicalMemory(), 0u);
#endif
  std::atomic<int> ran{0};
  std::thread thread = startThread([&] { ++ran; });
  // The join makes sure the increment has happened before it is read.
  thread.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
