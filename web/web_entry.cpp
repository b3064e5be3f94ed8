// What the page calls before and after the program starts: the training file
// made from the demo pictures or taken from a file the user opened (a
// CIFAR-100 file converted on the way), the text line, and the networks once
// trained. The program itself then starts through main, as on the desktop.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "dataset/training_file.h"
#include "engine/kernel_variant.h"
#include "engine/random.h"
#include "recognizer/networks_file.h"
#include "dataset/cifar100.h"
#include "dataset/demo_pictures.h"

namespace {

std::vector<uint8_t> demoBytes;
uint32_t demoPerClass = 0;
std::string reason;  // what the last call refused, for the page to read
std::string text;    // the text line last asked for

// Progress lines as the program prints them, kept by group for a networks
// file, and the draws training took.
SavedNetworks kept;
bool readyNoted = false;

bool writeTrainingFile(const uint8_t* bytes, size_t length) {
  mkdir("data", 0755);
  FILE* out = std::fopen(TRAINING_FILE_PATH, "wb");
  if (!out) {
    reason = std::string(TRAINING_FILE_PATH) + ": cannot be written";
    return false;
  }
  const bool written = std::fwrite(bytes, 1, length, out) == length;
  if (std::fclose(out) != 0 || !written) {
    reason = std::string(TRAINING_FILE_PATH) + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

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
  const bool done = writeTrainingFile(demoBytes.data(), demoBytes.size());
  demoBytes.clear();
  demoBytes.shrink_to_fit();
  return done ? 1 : 0;
}

// Takes the file at `path` as the training file: a training file as it is,
// an official CIFAR-100 file converted as `nnet convert-cifar100` converts
// it. 0 with the reason for any other file. The file at `path` is removed.
EMSCRIPTEN_KEEPALIVE int nn_accept_file(const char* path, const char* shownName) {
  reason.clear();
  uint32_t length = 0;
  std::string error;
  auto bytes = readWholeFileOrError(path, &length, error);
  std::remove(path);
  if (!bytes) {
    reason = std::string(shownName) + ": " + error;
    return 0;
  }
  if (!looksConverted(bytes->data(), length) &&
      !convertCifar100Records(bytes->data(), length, error)) {
    reason = std::string(shownName) + ": " + error;
    return 0;
  }
  return writeTrainingFile(bytes->data(), length) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* nn_reason() {
  return reason.c_str();
}

// The window's text line as it is now.
EMSCRIPTEN_KEEPALIVE const char* nn_text_line() {
  text = composeStatusText(programShell()).text;
  return text.c_str();
}

// Whether training is over. The first call that finds it over notes the draws
// training took (groups without records draw too, after their last line):
// the page calls this before it hands the program any key, so a Tab's draw
// comes after.
EMSCRIPTEN_KEEPALIVE int nn_ready() {
  if (!programShell().state.ready) return 0;
  if (!readyNoted) {
    readyNoted = true;
    kept.draws = sharedRandomDrawCount();
  }
  return 1;
}

// The kernel variant the passes run on ("wasm-simd", "portable").
EMSCRIPTEN_KEEPALIVE const char* nn_kernel_variant() {
  return kernelVariantName(activeKernelVariant());
}

// Writes the trained networks as `nnet train --save` writes them to `path`;
// 0 before training is over.
EMSCRIPTEN_KEEPALIVE int nn_save_networks(const char* path) {
  Shell& shell = programShell();
  if (!nn_ready() || !shell.bank) return 0;
  SavedNetworks saved;
  saved.progress = kept.progress;
  saved.draws = kept.draws;
  std::string error;
  if (!digestFile(shell.trainingFile, saved.trainingFileDigest, saved.trainingFileLength, error))
    return 0;
  // The networks are lent to the encoder and handed back (they cannot be
  // copied).
  std::swap(saved.bank, *shell.bank);
  const std::vector<uint8_t> bytes = encodeNetworks(saved);
  std::swap(saved.bank, *shell.bank);
  FILE* out = std::fopen(path, "wb");
  if (!out) return 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written ? 1 : 0;
}

}  // extern "C"

extern "C" EMSCRIPTEN_KEEPALIVE void nn_keep_lines();

// Keeps every progress line by the group whose tick prints it, then prints it
// as the program does.
void keepProgressLine(const char* line) {
  Shell& shell = programShell();
  const int32_t group = shell.state.trainedCount;
  if (group >= 0 && group < GROUP_COUNT) {
    kept.progress[static_cast<size_t>(group)] += line;
  }
  writeProgressLine(line);
}

// Called before main: the lines go through keepProgressLine.
extern "C" EMSCRIPTEN_KEEPALIVE void nn_keep_lines() {
  programShell().progressLine = keepProgressLine;
}
