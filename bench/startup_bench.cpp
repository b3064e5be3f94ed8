// From start to ready, headless: the shell's ticks train all twenty groups
// from a training file, with 1, 2, 4 and 8 training threads (1 trains inside
// the ticks, more train ahead on workers). The file is NN_BENCH_TRAINING_FILE,
// or data/train.bin; `nnet demo-data` writes one. Each case trains everything
// once, so a run takes minutes; the figure is seconds of wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/shell_core.h"
#include "engine/random.h"

namespace {

std::string trainingFile() {
  const char* path = std::getenv("NN_BENCH_TRAINING_FILE");
  return path != nullptr ? path : TRAINING_FILE_PATH;
}

void startToReady(benchmark::State& state) {
  const std::string path = trainingFile();
  if (loadGroupSamples(0, path).empty()) {
    state.SkipWithError(("no samples of group 0 in " + path).c_str());
    return;
  }
  int64_t lines = 0;
  for (auto _ : state) {
    restartSharedRandom();
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.trainingFile = path;
    shell.trainingThreads = static_cast<int32_t>(state.range(0));
    shell.progressLine = [&lines](const char*) { ++lines; };
    startTraining(shell);
    while (!shell.state.ready) trainingTick(shell);
  }
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

BENCHMARK(startToReady)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
