// The group network (32x32x3, convolution 5x5x8, rectifier, max-pooling 2/2,
// dense 5): one training step (the group step and the general one), one
// classification and each layer's passes,
// for every kernel variant this machine can run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/architecture.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/group_network.h"
#include "engine/kernel_variant.h"
#include "engine/pooling.h"
#include "engine/reference/dispatch.h"
#include "engine/reference/network.h"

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

void groupStepCase(benchmark::State& state, KernelVariant variant) {
  setKernelVariant(variant);
  GroupNetwork network = makeGroupNetwork();
  const KernelTable& kernels = activeKernels();
  const Sample sample(7);
  for (auto _ : state)
    benchmark::DoNotOptimize(groupTrainStep(network, sample.picture, sample.target, kernels));
}

void classifyCase(benchmark::State& state, KernelVariant variant) {
  setKernelVariant(variant);
  GroupNetwork network = makeGroupNetwork();
  const KernelTable& kernels = activeKernels();
  const Sample sample(7);
  for (auto _ : state) {
    forwardGroupNetwork(network, sample.picture, kernels);
    benchmark::DoNotOptimize(network.dense.output.data.data());
  }
}

enum class Pass { Forward, Backward, FilterGradients, Update, ForwardPair, BackwardPair };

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
      case Pass::FilterGradients:  // the convolution's backward pass in the group step
        convolutionFilterGradients(activeKernels(), static_cast<ConvolutionLayer&>(layer), next);
        break;
      case Pass::Update:
        updateLayer(layer);
        break;
      case Pass::ForwardPair:  // this layer and the next as one pass
        forwardLayerPair(layer, layerAt(network, position + 1), fed);
        break;
      case Pass::BackwardPair:  // this layer and the one before as one pass
        backwardLayerPair(layerAt(network, position - 1), layer, next);
        break;
    }
    benchmark::ClobberMemory();
  }
}

#if NN_X86_64
// The floor of a training step on this core: its 1,426,880 multiply-adds
// (three convolution passes of 784 x 8 x 75 and two dense passes of 1568 x
// 5) as separate AVX2 products and sums of eight lanes, operands in
// registers, twelve independent sums: nothing but the multipliers and adders
// limits it. The convolution forward pass alone is a third of it. The work
// the group step needs leaves out the first layer's input gradient: two
// convolution passes and the two dense ones, 956,480.
// A classification's floor is that of its forward passes (784 x 8 x 75 and
// 1568 x 5).
constexpr int64_t STEP_MULTIPLY_ADDS = 3 * 784 * 8 * 75 + 2 * 1568 * 5;
constexpr int64_t USEFUL_STEP_MULTIPLY_ADDS = 2 * 784 * 8 * 75 + 2 * 1568 * 5;
constexpr int64_t CLASSIFY_MULTIPLY_ADDS = 784 * 8 * 75 + 1568 * 5;

void floorCase(benchmark::State& state, int64_t multiplyAdds) {
  const int64_t ROUNDS = (multiplyAdds + 95) / 96;  // 12 sums of 8 lanes a round
  for (auto _ : state) {
    int64_t n = ROUNDS;
    // clang-format off
#define NN_FLOOR_TERM(a, p)                 \
    "vmulps %%ymm13, %%ymm12, %%ymm" #p "\n\t" \
    "vaddps %%ymm" #p ", %%ymm" #a ", %%ymm" #a "\n\t"
    __asm__ volatile(
        "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"
        "vmovaps %%ymm0, %%ymm1\n\t" "vmovaps %%ymm0, %%ymm2\n\t" "vmovaps %%ymm0, %%ymm3\n\t"
        "vmovaps %%ymm0, %%ymm4\n\t" "vmovaps %%ymm0, %%ymm5\n\t" "vmovaps %%ymm0, %%ymm6\n\t"
        "vmovaps %%ymm0, %%ymm7\n\t" "vmovaps %%ymm0, %%ymm8\n\t" "vmovaps %%ymm0, %%ymm9\n\t"
        "vmovaps %%ymm0, %%ymm10\n\t" "vmovaps %%ymm0, %%ymm11\n\t"
        "vmovaps %%ymm0, %%ymm12\n\t" "vmovaps %%ymm0, %%ymm13\n"
        "1:\n\t"
        NN_FLOOR_TERM(0, 14) NN_FLOOR_TERM(1, 15) NN_FLOOR_TERM(2, 14) NN_FLOOR_TERM(3, 15)
        NN_FLOOR_TERM(4, 14) NN_FLOOR_TERM(5, 15) NN_FLOOR_TERM(6, 14) NN_FLOOR_TERM(7, 15)
        NN_FLOOR_TERM(8, 14) NN_FLOOR_TERM(9, 15) NN_FLOOR_TERM(10, 14) NN_FLOOR_TERM(11, 15)
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "vzeroupper\n\t"
        : [n] "+r"(n)
        :
        : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#undef NN_FLOOR_TERM
    // clang-format on
  }
}
#endif

// With --benchmark_repetitions, the fastest repetition is the figure least
// disturbed by other work on the machine.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
}

const int registered = [] {
#if NN_X86_64
  if (isKernelVariantAvailable(KernelVariant::Avx2)) {
    const std::string avx2 = kernelVariantName(KernelVariant::Avx2);
    configure(benchmark::RegisterBenchmark(("Floor/step-multiply-adds/" + avx2).c_str(), floorCase,
                                           STEP_MULTIPLY_ADDS));
    configure(benchmark::RegisterBenchmark(("Floor/useful-step-multiply-adds/" + avx2).c_str(),
                                           floorCase, USEFUL_STEP_MULTIPLY_ADDS));
    configure(benchmark::RegisterBenchmark(("Floor/classify-multiply-adds/" + avx2).c_str(),
                                           floorCase, CLASSIFY_MULTIPLY_ADDS));
  }
#endif
  const char* layers[] = {"convolution", "rectifier", "max-pooling", "dense"};
  for (KernelVariant v : availableKernelVariants()) {
    const std::string name = kernelVariantName(v);
    configure(benchmark::RegisterBenchmark(("TrainStep/" + name).c_str(), trainStepCase, v));
    configure(benchmark::RegisterBenchmark(("GroupStep/" + name).c_str(), groupStepCase, v));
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
    configure(benchmark::RegisterBenchmark(("FilterGradients/convolution/" + name).c_str(),
                                           passCase, v, 0, Pass::FilterGradients));
    // The pairs that training runs as one pass.
    configure(benchmark::RegisterBenchmark(("Forward/convolution+rectifier/" + name).c_str(),
                                           passCase, v, 0, Pass::ForwardPair));
    configure(benchmark::RegisterBenchmark(("Backward/max-pooling+rectifier/" + name).c_str(),
                                           passCase, v, 2, Pass::BackwardPair));
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
