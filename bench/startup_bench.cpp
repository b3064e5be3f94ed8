// From start to ready, headless: the shell's ticks train all twenty groups of
// a training file, with 1 training thread and with several (workers train
// ahead; a tick whose group is not in yet asks again a millisecond later). A
// plain program rather than a Google Benchmark case, so that the Windows
// build can run it under Wine too:
//   startup_bench [TRAINING_FILE [THREADS...]]
// The file defaults to data/train.bin (`nnet demo-data` writes one), the
// thread counts to 1 2 4 8. Each count trains everything once; one line per
// count: threads, seconds to ready, progress lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_core.h"
#include "engine/random.h"
#include "tests/support/shared_random.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : TRAINING_FILE_PATH;
  std::vector<int32_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 2, 4, 8};
  GroupFileRead read;
  if (loadGroupSamples(0, path, read).empty()) {
    std::fprintf(stderr, "startup_bench: no samples of group 0 in %s\n", path.c_str());
    return 1;
  }
  std::printf("%8s %17s %6s\n", "threads", "seconds to ready", "lines");
  for (int32_t threads : counts) {
    restartSharedRandom();
    Shell shell;
    shell.bank = std::make_unique<NetworkBank>();
    shell.training.path = path;
    shell.training.workers = threads;
    int64_t lines = 0;
    shell.training.observer.progressLine = [&lines](const char*) { ++lines; };
    const auto start = std::chrono::steady_clock::now();
    startTraining(shell);
    while (!shell.state.ready) {
      const int32_t before = shell.state.trainedCount;
      trainingTick(shell);
      if (shell.state.trainedCount == before && !shell.state.ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%8d %17.1f %6lld\n", static_cast<int>(threads), took.count(),
                static_cast<long long>(lines));
    std::fflush(stdout);
  }
  return 0;
}
