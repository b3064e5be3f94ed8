/*
 * Builds the tab-separated text line for one classified picture: the chosen answer first, then
 * runners-up from the ranked list, both with scores formatted alike.
 */
#include "recognizer/answer_line.h"

#include <cstdio>

namespace {

std::string scoreText(float score) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(score));
  return text;
}

}  // namespace

std::string answerLineFor(const std::string& path, const ClassAnswer& answer,
                          const std::vector<RankedAnswer>& ranked, long answers) {
  const bool answered = answer.group >= 0;
  std::string line = path + "\t" +
                     (answered ? classLabel(answer.group, answer.classInGroup) : "-") + "\t" +
                     scoreText(answered ? answer.score : 0.0f) + "\t" +
                     std::to_string(answer.group) + "\t" + std::to_string(answer.classInGroup);
  // The answer written above counts as the first: with answers at 3, two more follow, or fewer if
  // the ranking runs out.
  long more = answers - 1;
  for (const RankedAnswer& r : ranked) {
    if (more == 0) break;
    if (r.group == answer.group && r.classInGroup == answer.classInGroup) continue;
    line += std::string("\t") + classLabel(r.group, r.classInGroup) + "\t" + scoreText(r.score);
    --more;
  }
  return line + "\n";
}
