/*
 * Runs the networks over records or a single picture and turns the answers into rankings, counts
 * and text. answerRecords gives one answer for each record, tallyAnswers compares these with the
 * group and class bytes that begin each record, and summaryText prints the resulting tally.
 * Answers and records are matched by position alone, so tallyAnswers needs the same bytes in the
 * same order as answerRecords was given.
 */
#include "recognizer/evaluation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "recognizer/display_image.h"

namespace {

DisplayImage pictureOfRecord(const uint8_t* record) {
  DisplayImage image{};
  image.width = 32;
  image.height = 32;
  clearDisplayImage(image);
  copyRecordToDisplayImage(image, record);
  return image;
}

// What one group's network said of one record, kept until the threads are done so that the
// verdicts can be weighed in group order.
struct GroupVerdict {
  int32_t choice;
  float scores[CLASSES_PER_GROUP];
};

}  // namespace

std::vector<RecordAnswer> answerRecords(NetworkBank& bank, const uint8_t* bytes,
                                        uint32_t recordCount, int32_t jobs) {
  std::vector<RecordAnswer> answers(recordCount);
  auto answerOf = [](const ClassAnswer& answer) {
    return RecordAnswer{answer.group, answer.classInGroup, answer.score};
  };
  if (jobs <= 1) {
    for (uint32_t i = 0; i < recordCount; ++i) {
      const DisplayImage image = pictureOfRecord(bytes + static_cast<size_t>(i) * RECORD_SIZE);
      answers[i] = answerOf(classifyAllGroups(bank, image));
    }
    return answers;
  }

  // A network keeps the state of its last forward pass, so one thread owns
  // each network while it runs.
  std::vector<GroupVerdict> verdicts(static_cast<size_t>(recordCount) * GROUP_COUNT);
  // The increment is atomic, so no two workers take the same group. A worker ends when it draws a
  // number past the last group.
  std::atomic<int32_t> nextGroup{0};
  auto worker = [&] {
    for (;;) {
      const int32_t g = nextGroup++;
      if (g >= GROUP_COUNT) return;
      // Scratch space of this worker: only its scores are used, and they are overwritten for each
      // record.
      ClassAnswer scored;
      for (uint32_t i = 0; i < recordCount; ++i) {
        const DisplayImage image = pictureOfRecord(bytes + static_cast<size_t>(i) * RECORD_SIZE);
        // Each pair of record and group has its own slot, so the workers write without a lock.
        // With twenty groups, record 3 and group 7 use slot 67.
        GroupVerdict& v = verdicts[static_cast<size_t>(i) * GROUP_COUNT + g];
        v.choice = classifyDisplayImage(bank.network(g), image, scored);
        std::copy(scored.scores, scored.scores + CLASSES_PER_GROUP, v.scores);
      }
    }
  };
  std::vector<std::thread> threads;
  // Threads beyond the number of groups would find no network left to run.
  for (int32_t t = 0; t < std::min(jobs, GROUP_COUNT); ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  // Weighing in ascending group order matches classifyAllGroups: only a strictly higher score
  // replaces the answer, so a tie stays with the lower group, whichever thread finished first.
  for (uint32_t i = 0; i < recordCount; ++i) {
    ClassAnswer answer;  // no answer yet
    for (int32_t g = 0; g < GROUP_COUNT; ++g) {
      const GroupVerdict& v = verdicts[static_cast<size_t>(i) * GROUP_COUNT + g];
      // considerGroupAnswer looks the choice up in answer.scores, so this group's scores must be
      // there before the call.
      std::copy(v.scores, v.scores + CLASSES_PER_GROUP, answer.scores);
      considerGroupAnswer(answer, g, v.choice);
    }
    answers[i] = answerOf(answer);
  }
  return answers;
}

std::vector<RankedAnswer> classifyAndRank(NetworkBank& bank, const DisplayImage& image,
                                          ClassAnswer& answer) {
  // classifyAllGroups, keeping each group's scores on the way.
  std::vector<RankedAnswer> ranked;
  // A score left from an earlier picture would otherwise compete with this one's.
  answer = ClassAnswer{};
  for (int32_t g = 0; g < GROUP_COUNT; ++g) {
    const int32_t choice = classifyDisplayImage(bank.network(g), image, answer);
    considerGroupAnswer(answer, g, choice);
    if (bank.network(g).empty()) continue;
    // A NaN has no place in an order, and the comparison below would not be a valid one for the
    // sort with it.
    for (int32_t k = 0; k < CLASSES_PER_GROUP; ++k)
      if (!std::isnan(answer.scores[k])) ranked.push_back({g, k, answer.scores[k]});
  }
  // Being stable, the sort leaves equal scores in the order they were added: lower group first,
  // then lower class.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedAnswer& a, const RankedAnswer& b) { return a.score > b.score; });
  return ranked;
}

std::string answerLine(uint32_t index, const uint8_t* record, const RecordAnswer& answer) {
  const char* label = answer.group < 0 ? "-" : classLabel(answer.group, answer.classInGroup);
  const char* format = "%u\t%u\t%u\t%d\t%d\t%s\t%.4f\n";
  auto print = [&](char* to, size_t size) {
    return std::snprintf(to, size, format, index, record[0], record[1], answer.group,
                         answer.classInGroup, label, static_cast<double>(answer.score));
  };
  // The first call only measures the line. The buffer then gets one byte more for the terminating
  // zero that snprintf writes, and the last resize cuts it off again.
  const int length = print(nullptr, 0);
  if (length <= 0) return {};
  std::string line(static_cast<size_t>(length) + 1, '\0');
  print(line.data(), line.size());
  line.resize(static_cast<size_t>(length));
  return line;
}

EvaluationTally tallyAnswers(const uint8_t* bytes, const std::vector<RecordAnswer>& answers) {
  EvaluationTally tally;
  for (size_t i = 0; i < answers.size(); ++i) {
    const uint8_t* record = bytes + i * RECORD_SIZE;
    const RecordAnswer& a = answers[i];
    GroupTally& t = tally.byGroup[record[0]];
    ++t.records;
    // The column after the last group counts the records that got no answer.
    tally.groupConfusion[record[0]][a.group < 0 ? GROUP_COUNT : a.group] += 1;
    if (a.group == record[0]) {
      ++t.rightGroup;
      if (a.classInGroup == record[1]) ++t.exact;
      // Counted only when the group is right, so a row shows how classes are confused within their
      // own group.
      tally.classConfusion[record[0]][record[1]][static_cast<size_t>(a.classInGroup)] += 1;
    }
  }
  for (const GroupTally& t : tally.byGroup) {
    tally.all.records += t.records;
    tally.all.rightGroup += t.rightGroup;
    tally.all.exact += t.exact;
  }
  return tally;
}

std::string percentText(uint32_t part, uint32_t whole) {
  char text[32];
  // Starting with 100.0 makes the division one of doubles: 1 of 8 gives 12.5. An empty whole gives
  // 0.0 instead of a division by zero.
  std::snprintf(text, sizeof text, "%5.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return text;
}

std::string summaryText(const EvaluationTally& tally) {
  std::string text;
  auto print = [&text](const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  const GroupTally& all = tally.all;
  print("records: %u\n", all.records);
  // The temporary string lives until the whole print call ends, so its c_str() stays valid while
  // the line is formatted.
  print("exactly right (group and class): %u %s\n", all.exact,
        percentText(all.exact, all.records).c_str());
  print("right group: %u %s\n", all.rightGroup, percentText(all.rightGroup, all.records).c_str());
  // Measured against the records whose group was right, not all of them: 40 exact among 50 gives
  // 80.0%, however many records there were.
  print("right class within the right group: %u of %u %s\n", all.exact, all.rightGroup,
        percentText(all.exact, all.rightGroup).c_str());
  // The heading holds no figures: it is appended as it is, not formatted.
  text += "\ngroup  records  right group        exactly right\n";
  for (size_t g = 0; g < tally.byGroup.size(); ++g) {
    const GroupTally& t = tally.byGroup[g];
    if (t.records == 0) continue;
    print("%5zu  %7u  %7u %s  %7u %s\n", g, t.records, t.rightGroup,
          percentText(t.rightGroup, t.records).c_str(), t.exact,
          percentText(t.exact, t.records).c_str());
  }
  return text;
}
