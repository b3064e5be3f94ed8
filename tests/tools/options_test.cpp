/*
 * Checks how one command's arguments are split into option values, flags and positionals, and how
 * an option's text becomes a whole number within a range. The parsing cases pass an argument list
 * with the command name first and capture standard error around the call, either to drop the text
 * or to compare it. The number cases fill the parsed values by hand, so they rest on the range
 * reader alone. The last case holds that reader against the one for the thread count's variable.
 */
#include "tools/options.h"

#include <gtest/gtest.h>

#include "recognizer/training_threads.h"

namespace {

// The pointers in argv reach into the strings of args, which is taken by value so that they are
// writable and live through the call. A refusal shows as an empty optional.
std::optional<ParsedOptions> parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  auto parsed = parseOptions(static_cast<int>(argv.size()), argv.data(),
                             {{"data", true}, {"jobs", true}, {"fast", false}});
  ::testing::internal::GetCapturedStderr();
  return parsed;
}

TEST(OptionsTest, ValuesFlagsAndPositionals) {
  // After the bare "--" everything is positional, so the second --jobs lands beside x instead of
  // repeating --jobs=4.
  auto p = parse({"train", "--data", "a.bin", "--jobs=4", "x", "--fast", "--", "--jobs"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("data"), "a.bin");
  EXPECT_EQ(p->value("jobs"), "4");
  EXPECT_TRUE(p->has("fast"));
  EXPECT_EQ(p->positional, (std::vector<std::string>{"x", "--jobs"}));
  EXPECT_FALSE(p->help);
  EXPECT_TRUE(parse({"train", "-h"})->help);
  EXPECT_EQ(parse({"train", "--data="})->value("data"), "");
  EXPECT_EQ(parse({"train", "-"})->positional, (std::vector<std::string>{"-"}));
}

// What looks like an option is not taken as a value: "--data --fast" counts as --data without one.
// A repeat is refused even when both values are equal.
TEST(OptionsTest, RefusesWithOneLine) {
  const std::vector<std::vector<std::string>> bad = {{"train", "--nope"},
                                                     {"train", "--nope=1"},
                                                     {"train", "-x"},
                                                     {"train", "--data"},
                                                     {"train", "--data", "--fast"},
                                                     {"train", "--data", "--"},
                                                     {"train", "--data", "-h"},
                                                     {"train", "--fast=1"},
                                                     {"train", "--data", "a", "--data", "b"},
                                                     {"train", "--data=a", "--data=a"},
                                                     {"train", "--fast", "--fast"}};
  for (auto args : bad) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(
        parseOptions(static_cast<int>(argv.size()), argv.data(), {{"data", true}, {"fast", false}}))
        << args[1];
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("nnet train: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(OptionsTest, IntegerOptionChecksRange) {
  const struct {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"1", true, 1},   {"20", true, 20}, {"0", false, 7},  {"21", false, 7},
      {"3x", false, 7}, {"", false, 7},   {"-2", false, 7}, {"99999999999999999999", false, 7},
      {"007", true, 7}, {"+3", false, 7}, {" 3", false, 7}, {"0x3", false, 7}};
  for (const auto& c : cases) {
    ParsedOptions p;
    p.values["jobs"] = c.text;
    // A refused text must leave v alone, so the refused rows expect this 7 back.
    long v = 7;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(integerOption(p, "train", "jobs", 1, 20, v), c.ok) << c.text;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, c.value) << c.text;
  }
  // An option that was not given is no error, and the caller's default stands.
  ParsedOptions none;
  long v = 7;
  EXPECT_TRUE(integerOption(none, "train", "jobs", 1, 20, v));
  EXPECT_EQ(v, 7);
}

// --jobs and the training thread count's variable take the same spellings:
// what one refuses, the other refuses too (the variable then falls back to
// the processors with a warning).
TEST(OptionsTest, JobsAndTheThreadVariableReadNumbersAlike) {
  for (const char* text : {"1", "4", "007", "0", "+3", " 3", "3 ", "0x3", "3x", "-1", "", "1e1"}) {
    ParsedOptions p;
    p.values["jobs"] = text;
    long v = 0;
    ::testing::internal::CaptureStderr();
    const bool option = integerOption(p, "train", "jobs", 1, MAX_TRAINING_THREADS, v);
    ::testing::internal::GetCapturedStderr();
    std::string warning;
    const int32_t threads = trainingThreadsFrom(text, 2, warning);
    // integerOption refuses the empty text, so the two readers are not compared on it.
    if (*text == '\0') continue;  // an empty variable is as none
    EXPECT_EQ(option, warning.empty()) << "'" << text << "': " << warning;
    if (option) {
      EXPECT_EQ(threads, v) << text;
    }
  }
}

}  // namespace
