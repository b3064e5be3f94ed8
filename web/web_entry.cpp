// What the page calls before and after the program starts: the training file
// made from the demo pictures or taken from a file the user opened (a
// CIFAR-100 file converted on the way, a networks file to start from), the
// text line, the networks once trained, their learned filters, a picture of
// the visitor's own answered as `nnet classify` answers it, and the true
// class of the record Tab showed. The program itself then starts through
// main, as on the desktop.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_window.h"
#include "dataset/cifar100.h"
#include "dataset/demo_pictures.h"
#include "dataset/picture_files.h"
#include "dataset/training_file.h"
#include "dataset/training_survey.h"
#include "engine/kernel_variant.h"
#include "engine/random.h"
#include "platform/file_system.h"
#include "recognizer/answer_line.h"
#include "recognizer/classification.h"
#include "recognizer/evaluation.h"
#include "recognizer/filter_pictures.h"
#include "recognizer/group_network.h"
#include "recognizer/group_run.h"
#include "recognizer/messages.h"
#include "recognizer/networks_file.h"

namespace {

std::vector<uint8_t> demoBytes;
uint32_t demoPerClass = 0;
std::string reason;  // what the last call refused, for the page to read
std::string text;    // the text line last asked for

// What the training file holds, for the progress the page shows.
FileSurvey survey;

// Where a networks file the visitor opened is kept for --networks.
constexpr const char* OPENED_NETWORKS_PATH = "/opened-networks.bin";

// The visitor's picture as the networks see it, and its answer line.
SmallPicture ownPicture{};
std::string ownAnswer;

// The learned filters last asked for.
FiltersPicture filters;

// The shared random source as it was before the last Tab, and the record
// that Tab showed (-1: none known).
RandomSource beforeTab;
bool tabPending = false;
int32_t shownRecord = -1;
uint8_t shownGroup = 0, shownClass = 0;

bool writeTrainingFile(const uint8_t* bytes, size_t length) {
  std::error_code ignored;
  std::filesystem::create_directory(pathOfUtf8("data"), ignored);
  FILE* out = openFile(TRAINING_FILE_PATH, "wb");
  if (!out) {
    reason = notWrittenText(TRAINING_FILE_PATH);
    return false;
  }
  const bool written = std::fwrite(bytes, 1, length, out) == length;
  if (std::fclose(out) != 0 || !written) {
    reason = notWrittenText(TRAINING_FILE_PATH);
    return false;
  }
  return true;
}

// Whether the bytes begin as a networks file does: the first bytes of any
// networks file, taken from one of empty networks.
bool looksLikeNetworks(const uint8_t* bytes, size_t length) {
  static const std::vector<uint8_t> start = [] {
    std::vector<uint8_t> empty = encodeNetworks(SavedNetworks{});
    empty.resize(std::min<size_t>(empty.size(), 8));
    return empty;
  }();
  return length >= start.size() && std::memcmp(bytes, start.data(), start.size()) == 0;
}

// A training file's bytes are taken only when they train some group; the
// reason otherwise is the one `nnet train` gives.
bool trainsSomeGroup(const uint8_t* bytes, uint32_t length, const char* shownName) {
  survey = surveyOf(bytes, length);
  if (trainableGroupCount(survey) != 0) return true;
  // The reason nnet train gives; the visitor's file has no path to name.
  reason = noTrainingDataOfPage(shownName, nothingToTrainReason(survey.length, survey.records));
  return false;
}

// What nnet train would say of the file the page took: its warnings, and
// the page's note when it converted an official CIFAR-100 file; a line each.
std::string fileNotes;

// Converts the bytes in place as `nnet convert-cifar100` does, where nnet
// train would say they are an official CIFAR-100 file that was not converted
// and the conversion takes every record; true then. Every record is checked
// on a copy first, so that bytes the conversion refuses are left as they
// were, and taken as nnet train takes them.
bool convertedAsCifar100(uint8_t* bytes, uint32_t length) {
  if (!looksLikeUnconvertedCifar100(surveyOf(bytes, length))) return false;
  if (length == 0 || length % RECORD_SIZE != 0) return false;
  std::string error;
  uint8_t scratch[RECORD_SIZE];
  for (uint32_t at = 0; at < length; at += RECORD_SIZE) {
    std::memcpy(scratch, bytes + at, RECORD_SIZE);
    if (!convertCifar100Record(scratch, at / RECORD_SIZE, error)) return false;
  }
  return convertCifar100Records(bytes, length, error);
}

// Takes the bytes of a file that is no networks file as nnet train takes a
// training file: converted where it is an official CIFAR-100 file, then
// refused with nnet train's reason when it trains no group (a picture is
// named as one too), else taken, with nnet train's warnings in fileNotes.
bool takeAsTrainingFile(uint8_t* bytes, uint32_t length, const char* shownName) {
  const bool converted = convertedAsCifar100(bytes, length);
  if (!trainsSomeGroup(bytes, length, shownName)) {
    RgbaPicture picture;
    std::string error;
    if (decodePicture(bytes, length, picture, error))
      reason += "; " + std::string(shownName) +
                " is a picture, not a training file: once the networks are trained, the page "
                "names it";
    return false;
  }
  if (converted)
    fileNotes = std::string(shownName) +
                ": an official CIFAR-100 file, converted as nnet convert-cifar100 converts it\n";
  for (const std::string& warning : trainingFileWarnings(shownName, survey))
    fileNotes += "warning: " + std::string(shownName) + ": " + warning + "\n";
  return true;
}

}  // namespace

// Which group the progress lines that follow belong to (web/page.js).
EM_JS(void, webProgressGroup, (int group), { Module.nnProgressGroup(group); });

extern "C" {

// Starts the demo pictures, `perClass` of every class of every group; the
// records to render.
EMSCRIPTEN_KEEPALIVE uint32_t nn_demo_begin(uint32_t perClass) {
  demoPerClass = perClass;
  demoBytes.assign(size_t{GROUP_COUNT} * CLASSES_PER_GROUP * perClass * RECORD_SIZE, 0);
  return GROUP_COUNT * CLASSES_PER_GROUP * perClass;
}

// Renders records first to first + count - 1 of the demo file, in the order
// the demo generator writes them.
EMSCRIPTEN_KEEPALIVE void nn_demo_render(uint32_t first, uint32_t count) {
  const uint32_t total = GROUP_COUNT * CLASSES_PER_GROUP * demoPerClass;
  for (uint32_t r = first; r < first + count && r < total; ++r) {
    const DemoRecordPlace place = demoRecordPlace(r, GROUP_COUNT);
    renderDemoRecord(demoBytes.data() + size_t{r} * RECORD_SIZE, place.group, place.classInGroup,
                     place.index, DemoSplit::Train);
  }
}

// Writes the demo pictures as the training file; 0 with a reason when it
// cannot.
EMSCRIPTEN_KEEPALIVE int nn_demo_finish() {
  survey = surveyOf(demoBytes.data(), static_cast<uint32_t>(demoBytes.size()));
  const bool done = writeTrainingFile(demoBytes.data(), demoBytes.size());
  demoBytes.clear();
  demoBytes.shrink_to_fit();
  return done ? 1 : 0;
}

// Takes the file at `path`: 1 when it is the training file now (every file
// nnet train takes, as it is; an official CIFAR-100 file, where nnet train
// would call it one, converted as `nnet convert-cifar100` converts it), 2 for a networks file that
// `nnet train --save` wrote, kept at nn_opened_networks() for the program's
// --networks. 0 with nnet train's reason for a file that trains no group. The file at `path` is
// removed.
EMSCRIPTEN_KEEPALIVE int nn_accept_file(const char* path, const char* shownName) {
  reason.clear();
  fileNotes.clear();
  uint32_t length = 0;
  std::string error;
  auto bytes = readWholeFileOrError(path, &length, error);
  removeFile(path);
  if (!bytes) {
    reason = std::string(shownName) + ": " + error;
    return 0;
  }
  if (looksLikeNetworks(bytes->data(), length)) {
    SavedNetworks saved;
    if (!decodeNetworks(bytes->data(), length, saved, error)) {
      reason = std::string(shownName) + ": not a networks file that can be read: " + error;
      return 0;
    }
    FILE* out = openFile(OPENED_NETWORKS_PATH, "wb");
    const bool written =
        out && std::fwrite(bytes->data(), 1, length, out) == length && std::fclose(out) == 0;
    if (!written) {
      reason = notWrittenText(OPENED_NETWORKS_PATH);
      return 0;
    }
    survey = FileSurvey{};
    return 2;
  }
  if (!takeAsTrainingFile(bytes->data(), length, shownName)) return 0;
  return writeTrainingFile(bytes->data(), length) ? 1 : 0;
}

// What nnet train would say of the file the last nn_accept_file took (its
// warnings, a line each, and a note of a conversion); "" for none.
EMSCRIPTEN_KEEPALIVE const char* nn_file_notes() {
  return fileNotes.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* nn_opened_networks() {
  return OPENED_NETWORKS_PATH;
}

// The progress lines group `group` prints in training, by the records the
// training file holds of it.
EMSCRIPTEN_KEEPALIVE int nn_expected_lines(int group) {
  if (group < 0 || group >= GROUP_COUNT) return 0;
  return static_cast<int>(trainingStepsFor(survey.counts[static_cast<size_t>(group)]) /
                          PROGRESS_INTERVAL);
}

// How many groups have their networks.
EMSCRIPTEN_KEEPALIVE int nn_trained_count() {
  return programShell().state.trainedCount;
}

EMSCRIPTEN_KEEPALIVE const char* nn_reason() {
  return reason.c_str();
}

// The window's text line as it is now.
EMSCRIPTEN_KEEPALIVE const char* nn_text_line() {
  text = composeStatusText(programShell()).text;
  return text.c_str();
}

// Whether training is over.
EMSCRIPTEN_KEEPALIVE int nn_ready() {
  return programShell().state.ready ? 1 : 0;
}

// The name of the kernel variant the passes run on.
EMSCRIPTEN_KEEPALIVE const char* nn_kernel_variant() {
  return kernelVariantName(activeKernelVariant());
}

// Writes the networks as `nnet train --save` writes them to `path`: 1, or 0
// with the reason. The record is the training session's.
EMSCRIPTEN_KEEPALIVE int nn_save_networks(const char* path) {
  reason.clear();
  Shell& shell = programShell();
  if (!nn_ready() || !shell.bank) {
    reason = NOT_TRAINED_YET;
    return 0;
  }
  SavedNetworks saved;
  std::string error;
  if (!shell.training.recordInto(saved, error)) {
    reason = "the training file " + shell.training.path + " cannot be read: " + error;
    return 0;
  }
  // The networks are lent to the encoder and handed back (they cannot be
  // copied).
  std::swap(saved.bank, *shell.bank);
  const std::vector<uint8_t> bytes = encodeNetworks(saved);
  std::swap(saved.bank, *shell.bank);
  FILE* out = openFile(path, "wb");
  bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) {
    reason = notWrittenText(path);
    return 0;
  }
  return 1;
}

// The learned filters of `group`'s network, as the report page draws them:
// their RGBA bytes, nn_filters_width() x nn_filters_height(); null while the
// group has no trained network.
EMSCRIPTEN_KEEPALIVE const uint8_t* nn_filters(int group) {
  filters = FiltersPicture{};
  Shell& shell = programShell();
  if (!shell.bank || group < 0 || group >= shell.state.trainedCount) return nullptr;
  const ConvolutionLayer* conv = filtersOf(shell.bank->network(group));
  if (conv == nullptr) return nullptr;
  filters = filtersPicture(*conv);
  return filters.rgba.data();
}
EMSCRIPTEN_KEEPALIVE int nn_filters_width() {
  return filters.width;
}
EMSCRIPTEN_KEEPALIVE int nn_filters_height() {
  return filters.height;
}

// Reads and scales the picture file at `path` into ownPicture, as `nnet
// classify` reads a picture, and removes the file; false with the reason
// (named `shownName`) when it is no picture that can be read.
static bool readOwnPicture(const char* path, const char* shownName) {
  reason.clear();
  std::string error;
  const bool read = readSmallPicture(path, ownPicture, error);
  removeFile(path);
  if (!read) reason = std::string(shownName) + ": " + error;
  return read;
}

// Answers the picture file at `path` as `nnet classify --top 3` answers it,
// once training is over: 1, with the line at nn_own_answer() (named
// `shownName`) and the 32 x 32 picture at nn_own_picture(), which the window
// then shows, so that Enter names it too. 0 with the reason when the file is
// not a picture that can be read, or before training is over. The file at
// `path` is removed.
EMSCRIPTEN_KEEPALIVE int nn_classify_picture(const char* path, const char* shownName) {
  Shell& shell = programShell();
  if (!readOwnPicture(path, shownName)) return 0;
  if (!nn_ready() || !shell.bank) {
    reason = NOT_TRAINED_YET;
    return 0;
  }
  const DisplayImage image = displayImageOf(ownPicture);
  ClassAnswer answer;
  const std::vector<RankedAnswer> ranked = classifyAndRank(*shell.bank, image, answer);
  ownAnswer = answerLineFor(shownName, answer, ranked, 3);
  shell.image = image;
  shownRecord = -1;
  tabPending = false;
  return 1;
}
EMSCRIPTEN_KEEPALIVE const char* nn_own_answer() {
  return ownAnswer.c_str();
}
// Red, green and blue bytes, top row first.
EMSCRIPTEN_KEEPALIVE const uint8_t* nn_own_picture() {
  return ownPicture.data();
}

// A camera frame, saved by the page as a picture file at `path`: read and
// scaled as nn_classify_picture reads a picture (into nn_own_picture()), and
// once training is over named as `nnet classify --top 3` names it (the line
// at nn_own_answer()), leaving the window's picture as it is. 1 when named,
// 2 when read but not named (the networks are not trained yet), 0 with the
// reason when it cannot be read. The file at `path` is removed.
EMSCRIPTEN_KEEPALIVE int nn_name_frame(const char* path, const char* shownName) {
  if (!readOwnPicture(path, shownName)) return 0;
  Shell& shell = programShell();
  if (!nn_ready() || !shell.bank) return 2;
  ClassAnswer answer;
  const std::vector<RankedAnswer> ranked =
      classifyAndRank(*shell.bank, displayImageOf(ownPicture), answer);
  ownAnswer = answerLineFor(shownName, answer, ranked, 3);
  return 1;
}

// Called by the page before it hands the program a key: before a Tab, notes
// the random source, from which the Tab draws its record.
EMSCRIPTEN_KEEPALIVE void nn_before_key(int virtualKey) {
  if (virtualKey == KEY_TAB) {
    beforeTab = sharedRandomSource();
    tabPending = true;
  } else if (virtualKey == KEY_SPACE) {
    tabPending = false;
    shownRecord = -1;
  }
}

// The record the last Tab showed: its number in the training file, -1 while
// unknown (no Tab yet, or not yet taken). The record drawn is the one of the
// draws since the Tab whose pixels the picture shows: after training no
// other draw comes between, during it a tick's may.
EMSCRIPTEN_KEEPALIVE int nn_shown_record() {
  if (!tabPending) return shownRecord;
  Shell& shell = programShell();
  const RandomSource now = sharedRandomSource();
  if (now.draws == beforeTab.draws) return -1;  // the Tab is still queued
  tabPending = false;
  shownRecord = -1;
  FILE* file = openFile(shell.training.path, "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  const uint32_t records = length > 0 ? static_cast<uint32_t>(length / RECORD_SIZE) : 0;
  // Whether the record that a draw names is the one the picture shows.
  auto shows = [&](int32_t drawn) {
    const uint32_t r = static_cast<uint32_t>(drawn) % records;
    uint8_t record[RECORD_SIZE];
    if (std::fseek(file, static_cast<long>(r) * RECORD_SIZE, SEEK_SET) != 0 ||
        std::fread(record, 1, RECORD_SIZE, file) != RECORD_SIZE)
      return false;
    DisplayImage seen = shell.image;
    copyRecordToDisplayImage(seen, record);
    if (std::memcmp(seen.pixels, shell.image.pixels, sizeof seen.pixels) != 0) return false;
    shownRecord = static_cast<int32_t>(r);
    shownGroup = record[0];
    shownClass = record[1];
    return true;
  };
  if (records != 0) {
    // The last draw first: a tick that took a network trained ahead moves
    // the source on by all of that training's draws at once.
    RandomSource last = beforeTab;
    last.skip(now.draws - beforeTab.draws - 1);
    if (!shows(last.next())) {
      RandomSource draw = beforeTab;
      for (int tries = 0; draw.draws < now.draws && tries < 100000; ++tries)
        if (shows(draw.next())) break;
    }
  }
  std::fclose(file);
  return shownRecord;
}
// The true group and class bytes of that record, and its label ("" for a
// group or class beyond the labels).
EMSCRIPTEN_KEEPALIVE int nn_shown_group() {
  return shownGroup;
}
EMSCRIPTEN_KEEPALIVE int nn_shown_class() {
  return shownClass;
}
EMSCRIPTEN_KEEPALIVE const char* nn_shown_label() {
  if (shownGroup >= GROUP_COUNT || shownClass >= CLASSES_PER_GROUP) return "";
  return classLabel(shownGroup, shownClass);
}

// The label of a class of a group ("" beyond them).
EMSCRIPTEN_KEEPALIVE const char* nn_class_label(int group, int classInGroup) {
  if (group < 0 || group >= GROUP_COUNT || classInGroup < 0 || classInGroup >= CLASSES_PER_GROUP)
    return "";
  return classLabel(group, classInGroup);
}

}  // extern "C"

extern "C" EMSCRIPTEN_KEEPALIVE void nn_keep_lines();

// Tells the page which group the lines that follow belong to, then prints
// each line as the program does (the training keeps them by group).
void pageProgressLine(const char* line) {
  const int32_t group = programShell().state.trainedCount;
  static int32_t lastGroup = -1;
  if (group != lastGroup) webProgressGroup(group);
  lastGroup = group;
  std::fputs(line, stdout);
}

// Called before main: the lines go through pageProgressLine.
extern "C" EMSCRIPTEN_KEEPALIVE void nn_keep_lines() {
  programShell().training.observer.progressLine = pageProgressLine;
}
