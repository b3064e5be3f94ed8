// nnet bench: times the group network's training step (the step every group
// trains with) and classification on every kernel variant this machine runs,
// and each layer's passes, in one run.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dataset/training_file.h"
#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#include "engine/architecture.h"
#include "engine/group_network.h"
#include "engine/kernel_variant.h"
#include "engine/volume.h"
#include "recognizer/group_run.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace {

constexpr const char* BENCH_HELP =
    "usage: nnet bench [--steps N] [--rounds N]\n"
    "\n"
    "Times the group network (32x32x3, convolution 5x5x8, rectifier, max-pooling\n"
    "2/2, dense 5) on synthetic pictures with every kernel variant this machine\n"
    "can run: microseconds per training step and per classification, the\n"
    "speed-up over the plain loops, whether training gave the same bits as the\n"
    "plain loops, and microseconds per pass of the step, each pass repeated on\n"
    "its own and as it runs within training steps (the convolution's forward\n"
    "pass rectifies its outputs, and the backward passes of the max-pooling and\n"
    "the rectifier run within the filter gradients).\n"
    "\n"
    "Each round first times the floors for every vector width the processor\n"
    "runs (multiply-adds as separate vector multiplies and adds, operands in\n"
    "registers): of the work a step needs (the convolution's forward pass and\n"
    "filter gradients, the dense layer's two passes), of a full step (with the\n"
    "first layer's input gradient, which nothing reads) and of a classification;\n"
    "then the variants, all on one processor, and the floors once more at the\n"
    "end. The figures are the median round (the table) and the best and median\n"
    "ratio of each variant to the faster of the floors of its width timed just\n"
    "before and just after it. The plain loops run in the first round only.\n"
    "\n"
    "  --steps N   training steps and classifications per variant and round\n"
    "              (default 1000)\n"
    "  --rounds N  rounds (default 5)\n";

constexpr int32_t PICTURES = 16;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start, long count) {
  const std::chrono::duration<double, std::micro> d = Clock::now() - start;
  return d.count() / static_cast<double>(count);
}

// A fixed set of pictures and one-hot targets from a small generator of our
// own, so that every run and every variant sees the same data.
struct Samples {
  std::vector<Volume> pictures;
  std::vector<Volume> targets;
};

Samples makeSamples() {
  Samples s;
  uint32_t state = 2024;
  for (int32_t p = 0; p < PICTURES; ++p) {
    Volume picture(RECORD_IMAGE_SIZE);
    for (float& v : picture.data) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(state >> 24) / 255.0f;
    }
    Volume target({CLASSES_PER_GROUP, 1, 1});
    target[p % CLASSES_PER_GROUP] = 1.0f;
    s.pictures.push_back(std::move(picture));
    s.targets.push_back(std::move(target));
  }
  return s;
}

struct PassTimes {
  std::array<double, GROUP_PASS_COUNT> pass{};  // microseconds, by GroupPass
  double step = 0.0;  // the whole step, where the passes were timed within steps
};

// The step's passes as the tables name them, in the order they run.
constexpr const char* PASS_NAMES[GROUP_PASS_COUNT] = {
    "convolution forward",   "max-pooling forward",      "dense forward",
    "dense backward+update", "convolution filter grads", "convolution update",
};

// Runs one pass of the step on the state the step before it left.
void runPass(GroupPass pass, GroupNetwork& network, const Volume& picture, const Volume& difference,
             const KernelTable& kernels) {
  switch (pass) {
    case GroupPass::ConvolutionForward:
      forwardConvolutionWithRelu(kernels, network.convolution, network.rectifier, picture);
      return;
    case GroupPass::PoolingForward:
      forwardMaxPool(kernels, network.pooling);
      return;
    case GroupPass::DenseForward:
      forwardDense(kernels, network.dense);
      return;
    case GroupPass::DenseBackwardUpdate:
      backwardDenseThenUpdate(kernels, network.dense, difference);
      return;
    case GroupPass::FilterGradients:
      convolutionFilterGradientsThroughPooling(kernels, network.convolution, network.rectifier,
                                               network.pooling, network.dense.inputGradient);
      return;
    case GroupPass::ConvolutionUpdate:
      updateConvolution(kernels, network.convolution);
      return;
  }
}

// Each pass repeated on the state of one training step; repeating a forward
// or backward pass writes the same values again.
PassTimes timePasses(GroupNetwork& network, const Samples& samples, long repeats) {
  const KernelTable& kernels = activeKernels();
  PassTimes t;
  groupTrainStep(network, samples.pictures[0], samples.targets[0], kernels);
  forwardGroupNetwork(network, samples.pictures[0], kernels);
  const Volume difference = volumeDifference(network.dense.output, samples.targets[0]);
  for (int32_t p = 0; p < GROUP_PASS_COUNT; ++p) {
    const Clock::time_point start = Clock::now();
    for (long r = 0; r < repeats; ++r)
      runPass(static_cast<GroupPass>(p), network, samples.pictures[0], difference, kernels);
    t.pass[static_cast<size_t>(p)] = microsecondsSince(start, repeats);
  }
  return t;
}

// Each pass as it runs within the group step, in its order, each on what the
// passes before it left in the caches: the step's own clock times them.
PassTimes timePassesInSteps(GroupNetwork& network, const Samples& samples, long steps) {
  const KernelTable& kernels = activeKernels();
  PassClock clock;
  PassTimes t;
  for (long s = 0; s < steps; ++s) {
    const Clock::time_point stepStart = Clock::now();
    groupTrainStep(network, samples.pictures[s % PICTURES], samples.targets[s % PICTURES], kernels,
                   &clock);
    t.step += microsecondsSince(stepStart, 1);
  }
  t.step /= static_cast<double>(steps);
  for (size_t p = 0; p < t.pass.size(); ++p)
    t.pass[p] = clock.microseconds[p] / static_cast<double>(steps);
  return t;
}

// The header line, read off the layout: "group network: 32x32x3, convolution
// 5x5x8, rectifier, max-pooling 2/2, dense 5".
void printLayout() {
  using G = GroupLayout;
  std::printf(
      "group network: %dx%dx%d, convolution %dx%dx%d, rectifier, max-pooling %d/%d, dense %d\n",
      G::IN_X, G::IN_Y, G::DEPTH, G::KERNEL, G::KERNEL, G::FILTERS, G::POOL_WINDOW, G::POOL_STRIDE,
      G::CLASSES);
}

void printPassTable(const char* heading, const std::vector<KernelVariant>& variants,
                    const std::vector<PassTimes>& passTimes) {
  std::printf("\n%s\n%-24s", heading, "pass");
  for (KernelVariant variant : variants) std::printf(" %10s", kernelVariantName(variant));
  std::printf("\n");
  for (size_t p = 0; p < GROUP_PASS_COUNT; ++p) {
    std::printf("%-24s", PASS_NAMES[p]);
    for (const PassTimes& t : passTimes) std::printf(" %10.2f", t.pass[p]);
    std::printf("\n");
  }
  if (passTimes.empty() || passTimes[0].step == 0.0) return;
  // What the step takes beyond its passes: the error's difference, the
  // calls between the passes and the clock itself.
  std::printf("%-24s", "sum of the passes");
  for (const PassTimes& t : passTimes) {
    double sum = 0.0;
    for (double us : t.pass) sum += us;
    std::printf(" %10.2f", sum);
  }
  std::printf("\n%-24s", "whole step");
  for (const PassTimes& t : passTimes) std::printf(" %10.2f", t.step);
  std::printf("\n");
}

// ---- the floor: the arithmetic alone ---------------------------------------

// A training step's multiply-adds: convolution passes of 784 outputs x 8
// filters x 75 terms and dense passes of 1568 inputs x 5 outputs. The work a
// step needs is the convolution's forward pass and filter gradients and the
// dense forward pass and input gradient; a full step also has the
// convolution's input gradient, which nothing reads. A classification is the
// two forward passes.
constexpr int64_t CONVOLUTION_PASS_MULTIPLY_ADDS =
    int64_t{GroupLayout::PLANE} * GroupLayout::FILTERS * GroupLayout::TERMS;
constexpr int64_t DENSE_PASS_MULTIPLY_ADDS = int64_t{GroupLayout::POOLED_X} *
                                             GroupLayout::POOLED_Y * GroupLayout::FILTERS *
                                             GroupLayout::CLASSES;
constexpr int64_t USEFUL_STEP_MULTIPLY_ADDS =
    2 * CONVOLUTION_PASS_MULTIPLY_ADDS + 2 * DENSE_PASS_MULTIPLY_ADDS;  // 956,480
constexpr int64_t FULL_STEP_MULTIPLY_ADDS =
    3 * CONVOLUTION_PASS_MULTIPLY_ADDS + 2 * DENSE_PASS_MULTIPLY_ADDS;  // 1,426,880
constexpr int64_t CLASSIFY_MULTIPLY_ADDS =
    CONVOLUTION_PASS_MULTIPLY_ADDS + DENSE_PASS_MULTIPLY_ADDS;  // 478,240

enum class FloorWidth { Sse2, Avx2 };

const char* floorName(FloorWidth width) {
  return kernelVariantName(width == FloorWidth::Avx2 ? KernelVariant::Avx2 : KernelVariant::Sse2);
}

int32_t lanesOf(FloorWidth width) {
  return width == FloorWidth::Avx2 ? 8 : 4;
}

#if NN_X86
// `rounds` rounds of independent vector products and sums, one product and
// one add per sum and round, as separate instructions with every operand in
// a register: only the multipliers and adders limit them. x86-64 keeps 12
// sums (16 registers), 32-bit x86 6 (8 registers), enough on either to keep
// both adders busy through an add's latency. SSE2 has no three-operand
// multiply: each product starts as a register copy, which the processor
// makes without an execution unit, as the SSE2 kernels do.
// clang-format off
#if defined(__x86_64__)
constexpr int32_t FLOOR_SUMS = 12;
#define NN_AVX_TERM(a, p) \
  "vmulps %%ymm13, %%ymm12, %%ymm" #p "\n\t" "vaddps %%ymm" #p ", %%ymm" #a ", %%ymm" #a "\n\t"
#define NN_SSE_TERM(a, p) \
  "movaps %%xmm12, %%xmm" #p "\n\t" "mulps %%xmm13, %%xmm" #p "\n\t" \
  "addps %%xmm" #p ", %%xmm" #a "\n\t"
#define NN_FLOOR_TERMS(T) \
  T(0, 14) T(1, 15) T(2, 14) T(3, 15) T(4, 14) T(5, 15) \
  T(6, 14) T(7, 15) T(8, 14) T(9, 15) T(10, 14) T(11, 15)
#define NN_FLOOR_CLOBBERS \
  "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define NN_OPERANDS "12", "13"
#else
constexpr int32_t FLOOR_SUMS = 6;
#define NN_AVX_TERM(a, p) \
  "vmulps %%ymm6, %%ymm6, %%ymm" #p "\n\t" "vaddps %%ymm" #p ", %%ymm" #a ", %%ymm" #a "\n\t"
#define NN_SSE_TERM(a, p) \
  "movaps %%xmm6, %%xmm" #p "\n\t" "mulps %%xmm6, %%xmm" #p "\n\t" \
  "addps %%xmm" #p ", %%xmm" #a "\n\t"
#define NN_FLOOR_TERMS(T) T(0, 7) T(1, 7) T(2, 7) T(3, 7) T(4, 7) T(5, 7)
#define NN_FLOOR_CLOBBERS \
  "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif

void avx2FloorRounds(intptr_t rounds) {
  __asm__ volatile(
      "vxorps %%xmm0, %%xmm0, %%xmm0\n\t"
      "vmovaps %%ymm0, %%ymm1\n\t" "vmovaps %%ymm0, %%ymm2\n\t" "vmovaps %%ymm0, %%ymm3\n\t"
      "vmovaps %%ymm0, %%ymm4\n\t" "vmovaps %%ymm0, %%ymm5\n\t" "vmovaps %%ymm0, %%ymm6\n\t"
#if defined(__x86_64__)
      "vmovaps %%ymm0, %%ymm7\n\t" "vmovaps %%ymm0, %%ymm8\n\t" "vmovaps %%ymm0, %%ymm9\n\t"
      "vmovaps %%ymm0, %%ymm10\n\t" "vmovaps %%ymm0, %%ymm11\n\t"
      "vmovaps %%ymm0, %%ymm12\n\t" "vmovaps %%ymm0, %%ymm13\n\t"
#endif
      "1:\n\t"
      NN_FLOOR_TERMS(NN_AVX_TERM)
      "sub $1, %[n]\n\t"
      "jnz 1b\n\t"
      "vzeroupper\n\t"
      : [n] "+r"(rounds)
      :
      : NN_FLOOR_CLOBBERS);
}

void sse2FloorRounds(intptr_t rounds) {
  __asm__ volatile(
      "xorps %%xmm0, %%xmm0\n\t"
      "movaps %%xmm0, %%xmm1\n\t" "movaps %%xmm0, %%xmm2\n\t" "movaps %%xmm0, %%xmm3\n\t"
      "movaps %%xmm0, %%xmm4\n\t" "movaps %%xmm0, %%xmm5\n\t" "movaps %%xmm0, %%xmm6\n\t"
#if defined(__x86_64__)
      "movaps %%xmm0, %%xmm7\n\t" "movaps %%xmm0, %%xmm8\n\t" "movaps %%xmm0, %%xmm9\n\t"
      "movaps %%xmm0, %%xmm10\n\t" "movaps %%xmm0, %%xmm11\n\t"
      "movaps %%xmm0, %%xmm12\n\t" "movaps %%xmm0, %%xmm13\n\t"
#endif
      "1:\n\t"
      NN_FLOOR_TERMS(NN_SSE_TERM)
      "sub $1, %[n]\n\t"
      "jnz 1b\n\t"
      : [n] "+r"(rounds)
      :
      : NN_FLOOR_CLOBBERS);
}
#undef NN_AVX_TERM
#undef NN_SSE_TERM
#undef NN_FLOOR_TERMS
#undef NN_FLOOR_CLOBBERS
// clang-format on

// Microseconds for `multiplyAdds` multiply-adds of one float each, `count`
// times over, per time.
double floorMicroseconds(FloorWidth width, int64_t multiplyAdds, long count) {
  const int64_t vectors = (multiplyAdds + lanesOf(width) - 1) / lanesOf(width);
  // A count in one general register on either processor.
  const auto rounds = static_cast<intptr_t>((vectors + FLOOR_SUMS - 1) / FLOOR_SUMS);
  const Clock::time_point start = Clock::now();
  for (long c = 0; c < count; ++c) {
    if (width == FloorWidth::Avx2)
      avx2FloorRounds(rounds);
    else
      sse2FloorRounds(rounds);
  }
  return microsecondsSince(start, count);
}

std::vector<FloorWidth> floorWidths() {
  std::vector<FloorWidth> widths;
  if (isKernelVariantAvailable(KernelVariant::Sse2)) widths.push_back(FloorWidth::Sse2);
  if (isKernelVariantAvailable(KernelVariant::Avx2)) widths.push_back(FloorWidth::Avx2);
  return widths;
}
#else
double floorMicroseconds(FloorWidth, int64_t, long) {
  return 0.0;
}
std::vector<FloorWidth> floorWidths() {
  return {};
}
#endif

// The floor a variant is held to: its own vector width; the plain and
// portable loops, the narrowest floor timed.
std::optional<size_t> floorIndexFor(KernelVariant variant, const std::vector<FloorWidth>& widths) {
  if (widths.empty()) return std::nullopt;
  const FloorWidth want = variant == KernelVariant::Avx2 ? FloorWidth::Avx2 : FloorWidth::Sse2;
  for (size_t w = 0; w < widths.size(); ++w)
    if (widths[w] == want) return w;
  return 0;
}

// Keeps this thread on the processor it runs on, so that the floors and the
// variants are timed on the same core. Returns that processor, or -1 where
// the system does not say.
int pinToCurrentProcessor() {
#if defined(_WIN32)
  const DWORD processor = GetCurrentProcessorNumber();
  if (processor >= sizeof(DWORD_PTR) * 8) return -1;
  if (SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor) == 0) return -1;
  return static_cast<int>(processor);
#elif defined(__linux__)
  const int processor = sched_getcpu();
  if (processor < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return -1;
  return processor;
#else
  return -1;
#endif
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double best(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

}  // namespace

int benchCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"steps", true}, {"rounds", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, BENCH_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  long steps = 1000;
  if (!integerOption(*options, command, "steps", 1, 100000000, steps)) return USAGE_ERROR;
  long rounds = 5;
  if (!integerOption(*options, command, "rounds", 1, 1000, rounds)) return USAGE_ERROR;

  const int processor = pinToCurrentProcessor();
  const KernelVariant previous = activeKernelVariant();
  const Samples samples = makeSamples();
  const GroupNetwork reference = makeGroupNetwork(RECORD_IMAGE_SIZE);

  printLayout();
  std::printf("%ld training steps and %ld classifications per variant\n\n", steps, steps);

  const std::vector<KernelVariant> variants = availableKernelVariants();
  const std::vector<FloorWidth> widths = floorWidths();
  const size_t variantCount = variants.size(), widthCount = widths.size();
  // Per variant (or width) and round; the plain loops have one round.
  std::vector<std::vector<double>> stepUs(variantCount), classifyUs(variantCount);
  std::vector<std::vector<double>> usefulRatio(variantCount), fullRatio(variantCount),
      classifyRatio(variantCount);
  std::vector<std::vector<double>> floorUsefulUs(widthCount), floorFullUs(widthCount),
      floorClassifyUs(widthCount);
  std::vector<const char*> same(variantCount, "-");
  GroupNetwork plainTrained;
  // The floors open every round and close the last one.
  for (long round = 0;; ++round) {
    for (size_t w = 0; w < widthCount; ++w) {
      floorUsefulUs[w].push_back(floorMicroseconds(widths[w], USEFUL_STEP_MULTIPLY_ADDS, steps));
      floorFullUs[w].push_back(floorMicroseconds(widths[w], FULL_STEP_MULTIPLY_ADDS, steps));
      floorClassifyUs[w].push_back(floorMicroseconds(widths[w], CLASSIFY_MULTIPLY_ADDS, steps));
    }
    if (round == rounds) break;
    for (size_t v = 0; v < variantCount; ++v) {
      const KernelVariant variant = variants[v];
      if (variant == KernelVariant::Plain && round > 0) continue;
      setKernelVariant(variant);
      GroupNetwork network = reference;
      const StepFunction step = trainingStep();
      const KernelTable& kernels = activeKernels();
      Clock::time_point start = Clock::now();
      for (long s = 0; s < steps; ++s)
        step(network, samples.pictures[s % PICTURES], samples.targets[s % PICTURES], kernels,
             nullptr);
      const double stepTime = microsecondsSince(start, steps);
      start = Clock::now();
      for (long s = 0; s < steps; ++s)
        forwardGroupNetwork(network, samples.pictures[s % PICTURES], kernels);
      const double classify = microsecondsSince(start, steps);
      stepUs[v].push_back(stepTime);
      classifyUs[v].push_back(classify);
      if (round > 0) continue;
      if (variant == KernelVariant::Plain)
        plainTrained = std::move(network);
      else
        same[v] = sameGroupNetworkState(plainTrained, network) ? "yes" : "NO";
    }
  }

  // Work on other processors slows a floor as it slows the variants, never
  // the other way: each round's variants are held to the faster of the
  // floors timed just before and just after them.
  for (size_t v = 0; v < variantCount; ++v) {
    const auto f = floorIndexFor(variants[v], widths);
    if (!f) continue;
    for (size_t r = 0; r < stepUs[v].size(); ++r) {
      auto floorOfRound = [&](const std::vector<std::vector<double>>& floor) {
        return std::min(floor[*f][r], floor[*f][r + 1]);
      };
      usefulRatio[v].push_back(stepUs[v][r] / floorOfRound(floorUsefulUs));
      fullRatio[v].push_back(stepUs[v][r] / floorOfRound(floorFullUs));
      classifyRatio[v].push_back(classifyUs[v][r] / floorOfRound(floorClassifyUs));
    }
  }

  std::printf("%-9s %12s %12s %10s %10s  %s\n", "variant", "step us", "classify us", "step x",
              "classify x", "same bits as plain");
  const double plainStep = median(stepUs[0]), plainClassify = median(classifyUs[0]);
  for (size_t v = 0; v < variantCount; ++v) {
    const double step = median(stepUs[v]), classify = median(classifyUs[v]);
    std::printf("%-9s %12.2f %12.2f %9.1fx %9.1fx  %s\n", kernelVariantName(variants[v]), step,
                classify, plainStep / step, plainClassify / classify, same[v]);
  }

  if (widthCount > 0) {
    std::printf(
        "\nfloor: %lld multiply-adds of the work a step needs, %lld of a full step (with\n"
        "the first layer's input gradient) and %lld of a classification, as separate\n"
        "vector multiplies and adds in registers; %ld rounds, each timing the floors,\n"
        "then the variants (the plain loops in the first round only), the floors once\n"
        "more at the end; ",
        static_cast<long long>(USEFUL_STEP_MULTIPLY_ADDS),
        static_cast<long long>(FULL_STEP_MULTIPLY_ADDS),
        static_cast<long long>(CLASSIFY_MULTIPLY_ADDS), rounds);
    if (processor >= 0)
      std::printf("on processor %d\n", processor);
    else
      std::printf("on one thread\n");
    std::printf("%-11s %11s %10s %10s %10s %13s %10s\n", "", "useful best", "median", "full best",
                "median", "classify best", "median");
    for (size_t w = 0; w < widthCount; ++w)
      std::printf("%-11s %11.2f %10.2f %10.2f %10.2f %13.2f %10.2f\n",
                  (std::string(floorName(widths[w])) + " floor").c_str(), best(floorUsefulUs[w]),
                  median(floorUsefulUs[w]), best(floorFullUs[w]), median(floorFullUs[w]),
                  best(floorClassifyUs[w]), median(floorClassifyUs[w]));
    std::printf(
        "\ntimes the floor of the same round (the faster of those before and after)\n"
        "%-9s %-11s %11s %10s %10s %10s %13s %10s\n",
        "variant", "floor", "useful best", "median", "full best", "median", "classify best",
        "median");
    for (size_t v = 0; v < variantCount; ++v) {
      if (usefulRatio[v].empty()) continue;
      const FloorWidth width = widths[*floorIndexFor(variants[v], widths)];
      std::printf("%-9s %-11s %11.3f %10.3f %10.3f %10.3f %13.3f %10.3f\n",
                  kernelVariantName(variants[v]),
                  (std::string(floorName(width)) + " floor").c_str(), best(usefulRatio[v]),
                  median(usefulRatio[v]), best(fullRatio[v]), median(fullRatio[v]),
                  best(classifyRatio[v]), median(classifyRatio[v]));
    }
  }

  // Each variant's passes, timed by `time` on a fresh copy of the network.
  auto everyVariant = [&](auto time) {
    std::vector<PassTimes> times;
    for (KernelVariant variant : variants) {
      setKernelVariant(variant);
      GroupNetwork timed = reference;
      times.push_back(time(timed, samples, steps));
    }
    return times;
  };
  printPassTable("microseconds per pass, each repeated on its own", variants,
                 everyVariant(timePasses));
  printPassTable("microseconds per pass within training steps", variants,
                 everyVariant(timePassesInSteps));
  if (widthCount > 0) {
    // The best floor per multiply-add, times each pass's multiply-adds.
    std::printf("\nfloor per pass, us");
    for (FloorWidth width : widths) std::printf(" %10s", floorName(width));
    std::printf("\n");
    const struct {
      const char* name;
      int64_t multiplyAdds;
    } passes[] = {{"convolution forward", CONVOLUTION_PASS_MULTIPLY_ADDS},
                  {"convolution filter grads", CONVOLUTION_PASS_MULTIPLY_ADDS},
                  {"dense forward", DENSE_PASS_MULTIPLY_ADDS},
                  {"dense backward+update", DENSE_PASS_MULTIPLY_ADDS}};
    for (const auto& pass : passes) {
      std::printf("%-24s", pass.name);
      for (size_t w = 0; w < widthCount; ++w)
        std::printf(" %10.2f", best(floorUsefulUs[w]) * static_cast<double>(pass.multiplyAdds) /
                                   static_cast<double>(USEFUL_STEP_MULTIPLY_ADDS));
      std::printf("\n");
    }
  }
  setKernelVariant(previous);
  return finishStandardOutput(command);
}
