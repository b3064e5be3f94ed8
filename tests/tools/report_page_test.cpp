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
    networks.bank.network(g.group) = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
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
  for (auto c = std::sregex_iterator(page.begin(), page.end(), curve); c != std::sregex_iterator();
       ++c, ++index) {
    ASSERT_LT(index, std::size(groups));
    const std::string svg = c->str();
    std::string labels;
    for (auto l = std::sregex_iterator(svg.begin(), svg.end(), label); l != std::sregex_iterator();
         ++l)
      labels += (*l)[1].str() + "|";
    EXPECT_EQ(labels, "1|0.5|0|0|50000 steps|") << "group " << groups[index].group;
    std::smatch first;
    ASSERT_TRUE(std::regex_search(svg, first, points));
    EXPECT_EQ(first[1].str(), groups[index].firstPoint) << "group " << groups[index].group;
  }
  EXPECT_EQ(index, std::size(groups));
}

// The space a report sets aside holds its files, whatever the networks
// answered: here every group with networks and 100 progress lines, noisy
// pictures (which compress the least) and every answer wrong, for one
// picture, a full page of them and more records than pictures.
TEST(ReportPageTest, TheSpaceSetAsideHoldsTheFiles) {
  SavedNetworks networks;
  RandomSource random;
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    networks.bank.network(g) = makeGroupNetwork(RECORD_IMAGE_SIZE, random);
    for (int step = 1000; step <= 100000; step += 1000)
      networks.progress[static_cast<size_t>(g)] +=
          "case " + std::to_string(step) + " err=12.345678\n";
  }
  for (const uint32_t count : {1u, REPORT_PICTURES, 3 * REPORT_PICTURES / 2}) {
    std::vector<uint8_t> records(RECORD_SIZE * count);
    uint32_t noise = 12345;
    for (uint8_t& byte : records)
      byte = static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 16);
    std::vector<RecordAnswer> answers;
    for (uint32_t i = 0; i < count; ++i) {
      records[i * RECORD_SIZE] = static_cast<uint8_t>(i % GROUP_COUNT);
      records[i * RECORD_SIZE + 1] = static_cast<uint8_t>(i % 5);
      answers.push_back({static_cast<int32_t>((i + 1) % GROUP_COUNT), 4, -99.99f});
    }
    const EvaluationTally tally = tallyAnswers(records.data(), answers);
    ReportContent content;
    content.testPath = "a test file of a rather long name, to make the page longer.bin";
    content.test = records.data();
    content.recordCount = count;
    content.answers = &answers;
    content.tally = &tally;
    content.networks = &networks;
    content.networksFrom = "trained on a training file of a rather long name as well.bin";
    content.summary = std::string(2000, 'x');
    uint64_t written = 0;
    for (const FolderFile& file : reportFiles(content)) written += file.bytes.size();
    EXPECT_LE(written, reportBytesAtMost(records.data(), count)) << count << " records";
    EXPECT_GT(written, reportBytesAtMost(records.data(), count) / 3) << count << " records";
  }
}

}  // namespace
