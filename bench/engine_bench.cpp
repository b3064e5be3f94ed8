// The group network (32x32x3, convolution 5x5x8, rectifier, max-pooling 2/2,
// dense 5): one training step, one classification and each layer's passes,
// for every kernel variant this machine can run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/dispatch.h"
#include "engine/kernel_variant.h"
#include "engine/network.h"
#include "engine/pooling.h"
#include "recognizer/group_network.h"

namespace {

struct Sample {
  Volume picture{{32, 32, 3}};
  Volume target{{CLASSES_PER_GROUP, 1, 1}};
  explicit Sample(uint32_t seed) {
    for (float& v : picture.data) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(seed >> 24) / 255.0f;
    }
    target[seed % CLASSES_PER_GROUP] = 1.0f;
  }
};

void trainStepCase(benchmark::State& state, KernelVariant variant) {
  setKernelVariant(variant);
  Network network;
  appendGroupLayers(network, {32, 32, 3});
  const Sample sample(7);
  for (auto _ : state) benchmark::DoNotOptimize(trainStep(network, sample.picture, sample.target));
}

void classifyCase(benchmark::State& state, KernelVariant variant) {
  setKernelVariant(variant);
  Network network;
  appendGroupLayers(network, {32, 32, 3});
  const Sample sample(7);
  for (auto _ : state) {
    forwardNetwork(network, sample.picture);
    benchmark::DoNotOptimize(lastLayer(network).output.data.data());
  }
}

enum class Pass { Forward, Backward, Update };

// One pass of one layer, repeated on the state that one training step left.
void passCase(benchmark::State& state, KernelVariant variant, int32_t position, Pass pass) {
  setKernelVariant(variant);
  Network network;
  appendGroupLayers(network, {32, 32, 3});
  const Sample sample(7);
  trainStep(network, sample.picture, sample.target);
  forwardNetwork(network, sample.picture);
  const Volume difference = volumeDifference(lastLayer(network).output, sample.target);
  Layer& layer = layerAt(network, position);
  const Volume& fed = position == 0 ? sample.picture : layerAt(network, position - 1).output;
  const Volume& next = position == layerCount(network) - 1
                           ? difference
                           : layerAt(network, position + 1).inputGradient;
  for (auto _ : state) {
    switch (pass) {
      case Pass::Forward:
        forwardLayer(layer, fed);
        break;
      case Pass::Backward:
        backwardLayer(layer, next);
        break;
      case Pass::Update:
        updateLayer(layer);
        break;
    }
    benchmark::ClobberMemory();
  }
}

// With --benchmark_repetitions, the fastest repetition is the figure least
// disturbed by other work on the machine.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
}

const int registered = [] {
  const char* layers[] = {"convolution", "rectifier", "max-pooling", "dense"};
  for (KernelVariant v : availableKernelVariants()) {
    const std::string name = kernelVariantName(v);
    configure(benchmark::RegisterBenchmark(("TrainStep/" + name).c_str(), trainStepCase, v));
    configure(benchmark::RegisterBenchmark(("Classify/" + name).c_str(), classifyCase, v));
    for (int32_t p = 0; p < 4; ++p) {
      const std::string layer = layers[p];
      configure(benchmark::RegisterBenchmark(("Forward/" + layer + "/" + name).c_str(), passCase, v,
                                             p, Pass::Forward));
      configure(benchmark::RegisterBenchmark(("Backward/" + layer + "/" + name).c_str(), passCase,
                                             v, p, Pass::Backward));
      if (p == 0 || p == 3)
        configure(benchmark::RegisterBenchmark(("Update/" + layer + "/" + name).c_str(), passCase,
                                               v, p, Pass::Update));
    }
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
