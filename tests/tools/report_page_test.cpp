#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dataset/training_file.h"
#include "recognizer/group_network.h"
#include "tools/report.h"

namespace {

std::string pageOf(const std::vector<FolderFile>& files) {
  for (const FolderFile& file : files)
    if (file.name == "index.html") return std::string(file.bytes.begin(), file.bytes.end());
  return "";
}

// Every group's training error curve is drawn on one scale, that of the
// highest error and the last step of any group: a group whose errors are
// small and whose training was short is not stretched to its own range.
TEST(ReportPageTest, EveryGroupsErrorCurveHasTheSameScale) {
  struct Group {
    int32_t group;
    const char* progress;
    const char* firstPoint;  // on the shared scale: steps to 50000, error to 1
  };
  const Group groups[] = {
      {2, "case 100 err=0.9\ncase 200 err=0.3\n", "38.4,21.6"},
      {7, "case 100 err=0.04\ncase 50000 err=0.02\n", "38.4,121.4"},
      {11, "case 25000 err=0.5\n", "149.0,68.0"},
  };
  SavedNetworks networks;
  RandomSource random;
  std::vector<uint8_t> records(RECORD_SIZE * 3, 0);
  std::vector<RecordAnswer> answers;
  for (size_t i = 0; i < std::size(groups); ++i) {
    const Group& g = groups[i];
    appendGroupLayers(networks.bank.network(g.group), RECORD_IMAGE_SIZE, random);
    networks.progress[static_cast<size_t>(g.group)] = g.progress;
    records[i * RECORD_SIZE] = static_cast<uint8_t>(g.group);
    answers.push_back({g.group, 0, 90.0f});
  }
  const EvaluationTally tally = tallyAnswers(records.data(), answers);
  ReportContent content;
  content.testPath = "test.bin";
  content.test = records.data();
  content.recordCount = 3;
  content.answers = &answers;
  content.tally = &tally;
  content.networks = &networks;
  content.networksFrom = "trained on train.bin";
  const std::string page = pageOf(reportFiles(content));

  const std::regex curve(R"(<svg class="curve"[\s\S]*?</svg>)"), label(R"(>([^<>]+)</text>)"),
      points(R"(points="([0-9.]+,[0-9.]+))");
  size_t index = 0;
  for (auto c = std::sregex_iterator(page.begin(), page.end(), curve);
       c != std::sregex_iterator(); ++c, ++index) {
    ASSERT_LT(index, std::size(groups));
    const std::string svg = c->str();
    std::string labels;
    for (auto l = std::sregex_iterator(svg.begin(), svg.end(), label);
         l != std::sregex_iterator(); ++l)
      labels += (*l)[1].str() + "|";
    EXPECT_EQ(labels, "1|0.5|0|0|50000 steps|") << "group " << groups[index].group;
    std::smatch first;
    ASSERT_TRUE(std::regex_search(svg, first, points));
    EXPECT_EQ(first[1].str(), groups[index].firstPoint) << "group " << groups[index].group;
  }
  EXPECT_EQ(index, std::size(groups));
}

}  // namespace
