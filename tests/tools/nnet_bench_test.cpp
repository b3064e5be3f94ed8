// nnet bench as a user runs it: the table of variants, every fast one with
// the plain loops' bits, and each variant against the floor of its vector
// width timed in the same rounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

class NnetBenchTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (nnet("help").out.find("\n  bench ") == std::string::npos)
      GTEST_SKIP() << "this build has no bench command";
  }
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines after `heading` up to the next empty line, by their first word.
std::map<std::string, std::string> section(const std::vector<std::string>& lines,
                                           const std::string& heading) {
  std::map<std::string, std::string> rows;
  size_t l = 0;
  while (l < lines.size() && lines[l].rfind(heading, 0) != 0) ++l;
  for (++l; l < lines.size() && !lines[l].empty(); ++l)
    rows[lines[l].substr(0, lines[l].find(' '))] = lines[l];
  return rows;
}

TEST_F(NnetBenchTest, EveryVariantHasThePlainBitsAndARatioToItsFloor) {
  const CliResult r = nnet("bench --steps 3 --rounds 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "group network: 32x32x3, convolution 5x5x8, rectifier, max-pooling 2/2, dense 5");
  EXPECT_EQ(lines[1], "3 training steps and 3 classifications per variant");

  const auto variants = section(lines, "variant ");
  ASSERT_TRUE(variants.count("plain") && variants.count("portable")) << r.out;
  for (const auto& [name, line] : variants) {
    double step = 0, classify = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + name.size(), "%lf %lf", &step, &classify), 2) << line;
    EXPECT_GT(step, 0.0) << line;
    EXPECT_GT(classify, 0.0) << line;
    const std::string same = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(same, name == "plain" ? "-" : "yes") << line;
  }

#if defined(__x86_64__) || defined(__i386__)
  // Every x86-64 processor has SSE2: there is always a floor to compare with.
  const auto floors = section(lines, "  ");
  ASSERT_TRUE(floors.count("sse2")) << r.out;
  EXPECT_EQ(floors.count("avx2"), variants.count("avx2")) << r.out;
  const auto ratios = section(lines, "times the floor of the same round");
  ASSERT_FALSE(ratios.empty()) << r.out;
  EXPECT_EQ(ratios.size(), variants.size() + 1) << r.out;  // and the heading
  for (const auto& [name, line] : variants) {
    ASSERT_TRUE(ratios.count(name)) << name << "\n" << r.out;
    const std::string& ratio = ratios.at(name);
    const std::string floor = name == "avx2" ? "avx2 floor" : "sse2 floor";
    EXPECT_EQ(ratio.find(floor), 10u) << ratio;
    // The step over the floor of the work it needs and over that of a full
    // step, and the classification over its own.
    double usefulBest = 0, usefulMedian = 0, fullBest = 0, fullMedian = 0, classifyBest = 0,
           classifyMedian = 0;
    ASSERT_EQ(std::sscanf(ratio.c_str() + 10 + floor.size(), "%lf %lf %lf %lf %lf %lf", &usefulBest,
                          &usefulMedian, &fullBest, &fullMedian, &classifyBest, &classifyMedian),
              6)
        << ratio;
    // Times on a shared machine order nothing but a best and its median:
    // each ratio is a positive figure no larger than its median.
    EXPECT_GT(usefulBest, 0.0) << ratio;
    EXPECT_GT(fullBest, 0.0) << ratio;
    EXPECT_GT(classifyBest, 0.0) << ratio;
    EXPECT_LE(usefulBest, usefulMedian) << ratio;
    EXPECT_LE(fullBest, fullMedian) << ratio;
    EXPECT_LE(classifyBest, classifyMedian) << ratio;
  }
#endif
}

TEST_F(NnetBenchTest, RoundsAndStepsAreCounted) {
  const struct {
    const char* args;
    const char* option;
  } cases[] = {{"bench --rounds 0", "'--rounds'"},
               {"bench --rounds many", "'--rounds'"},
               {"bench --steps 0", "'--steps'"}};
  for (const auto& c : cases) {
    const CliResult r = nnet(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
