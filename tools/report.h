// The report of `nnet evaluate --report DIR`: one page, index.html, with
// PNG pictures beside it, that a browser shows offline (its styles and
// charts are inline, nothing is fetched):
//
//   - the overall figures as the command prints them, and its output;
//   - the accuracy of every group as a bar chart;
//   - the 20 x 20 confusion of true and answered groups as a heat map;
//   - per group: its five classes' confusion as a heat map, its training
//     error curve from its progress lines (every group's on the same scale),
//     and its eight learned 5 x 5 filters (filters-GG.png, each scaled to
//     0..255 on its own, enlarged);
//   - the first REPORT_PICTURES test pictures (test-NNNN.png, enlarged), ten
//     to a row, with their answers, the right and the wrong ones marked.
//
// Class names are shown whole: they wrap at their spaces where they do not
// fit, never inside a word, and are never cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_folder.h"
#include "recognizer/evaluation.h"
#include "recognizer/networks_file.h"

constexpr uint32_t REPORT_PICTURES = 100;

struct ReportContent {
  std::string testPath;
  const uint8_t* test = nullptr;  // the test file's records
  uint32_t recordCount = 0;
  const std::vector<RecordAnswer>* answers = nullptr;
  const EvaluationTally* tally = nullptr;
  const SavedNetworks* networks = nullptr;  // the networks and their progress lines
  std::string networksFrom;                 // "trained on FILE" or "from the networks file FILE"
  std::string summary;                      // what the command prints
};

// The report's files: index.html and its pictures.
std::vector<FolderFile> reportFiles(const ReportContent& content);

// A safe estimate of the bytes the report's files of `recordCount` test
// records (the first pictures of `test`) take, whatever the networks
// answer: the pictures of the records as they are, and for the page and
// the filters' pictures a bound on their size.
uint64_t reportBytesAtMost(const uint8_t* test, uint32_t recordCount);

// A folder that holds an earlier report and nothing else: index.html written
// by a report and only the names of its pictures.
EarlierOutput earlierReport();
