// nnet bench: times the group network's training step and classification on
// every kernel variant this machine runs, and each layer's passes, in one run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dataset/training_file.h"
#include "engine/constants.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/dispatch.h"
#include "engine/kernel_variant.h"
#include "engine/layer.h"
#include "engine/network.h"
#include "engine/pooling.h"
#include "engine/volume.h"
#include "recognizer/group_network.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace {

constexpr const char* BENCH_HELP =
    "usage: nnet bench [--steps N]\n"
    "\n"
    "Times the group network (32x32x3, convolution 5x5x8, rectifier, max-pooling\n"
    "2/2, dense 5) on synthetic pictures with every kernel variant this machine\n"
    "can run: microseconds per training step and per classification, the\n"
    "speed-up over the plain loops, whether training gave the same bits as the\n"
    "plain loops, and microseconds per pass of each layer.\n"
    "\n"
    "  --steps N  training steps and classifications per variant (default 1000)\n";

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

// A deep copy of a group network, layer by layer.
Network cloneNetwork(Network& source) {
  Network copy;
  for (int32_t p = 0; p < layerCount(source); ++p) {
    Layer& layer = layerAt(source, p);
    switch (layer.kind) {
      case LayerKind::Convolution:
        appendLayer(copy, static_cast<const ConvolutionLayer&>(layer));
        break;
      case LayerKind::Dense:
        appendLayer(copy, static_cast<const DenseLayer&>(layer));
        break;
      case LayerKind::Relu:
        appendLayer(copy, static_cast<const ReluLayer&>(layer));
        break;
      case LayerKind::MaxPool:
        appendLayer(copy, static_cast<const MaxPoolLayer&>(layer));
        break;
      case LayerKind::Dropout:
        appendLayer(copy, static_cast<const DropoutLayer&>(layer));
        break;
    }
  }
  return copy;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Weights, velocities, grads and outputs of two networks of the same shape.
bool sameState(Network& a, Network& b) {
  for (int32_t p = 0; p < layerCount(a); ++p) {
    Layer& x = layerAt(a, p);
    Layer& y = layerAt(b, p);
    if (!sameBits(x.output.data, y.output.data) ||
        !sameBits(x.inputGradient.data, y.inputGradient.data))
      return false;
    if (x.kind == LayerKind::Convolution) {
      auto& cx = static_cast<ConvolutionLayer&>(x);
      auto& cy = static_cast<ConvolutionLayer&>(y);
      for (size_t k = 0; k < cx.filters.size(); ++k)
        if (!sameBits(cx.filters[k].data, cy.filters[k].data) ||
            !sameBits(cx.filterGradients[k].data, cy.filterGradients[k].data))
          return false;
    }
    if (x.kind == LayerKind::Dense) {
      auto& dx = static_cast<DenseLayer&>(x);
      auto& dy = static_cast<DenseLayer&>(y);
      if (!sameBits(dx.weights.data, dy.weights.data) || !sameBits(dx.sums, dy.sums) ||
          !sameBits(dx.gradients, dy.gradients))
        return false;
    }
  }
  return true;
}

struct PassTimes {
  std::vector<double> forward, backward, update;  // per layer
};

// Each pass repeated on the state of one training step; repeating a forward
// or backward pass writes the same values again.
PassTimes timePasses(Network& network, const Samples& samples, long repeats) {
  PassTimes t;
  const int32_t count = layerCount(network);
  trainStep(network, samples.pictures[0], samples.targets[0]);
  forwardNetwork(network, samples.pictures[0]);
  const Volume difference = volumeDifference(lastLayer(network).output, samples.targets[0]);
  for (int32_t p = 0; p < count; ++p) {
    const Volume& fed = p == 0 ? samples.pictures[0] : layerAt(network, p - 1).output;
    const Clock::time_point start = Clock::now();
    for (long r = 0; r < repeats; ++r) forwardLayer(layerAt(network, p), fed);
    t.forward.push_back(microsecondsSince(start, repeats));
  }
  for (int32_t p = 0; p < count; ++p) {
    const Volume& next = p == count - 1 ? difference : layerAt(network, p + 1).inputGradient;
    const Clock::time_point start = Clock::now();
    for (long r = 0; r < repeats; ++r) backwardLayer(layerAt(network, p), next);
    t.backward.push_back(microsecondsSince(start, repeats));
  }
  for (int32_t p = 0; p < count; ++p) {
    const Clock::time_point start = Clock::now();
    for (long r = 0; r < repeats; ++r) updateLayer(layerAt(network, p));
    t.update.push_back(microsecondsSince(start, repeats));
  }
  return t;
}

const char* layerName(LayerKind kind) {
  switch (kind) {
    case LayerKind::Convolution:
      return "convolution";
    case LayerKind::Dense:
      return "dense";
    case LayerKind::Relu:
      return "rectifier";
    case LayerKind::MaxPool:
      return "max-pooling";
    case LayerKind::Dropout:
      return "dropout";
  }
  return "?";
}

// The header line, read off the network that recognizer/group_network.cpp
// builds: "group network: 32x32x3, convolution 5x5x8, rectifier, max-pooling
// 2/2, dense 5".
void printLayout(Network& network) {
  const VolumeSize input = RECORD_IMAGE_SIZE;
  std::printf("group network: %dx%dx%d", static_cast<int>(input.x), static_cast<int>(input.y),
              static_cast<int>(input.z));
  for (int32_t p = 0; p < layerCount(network); ++p) {
    Layer& layer = layerAt(network, p);
    std::printf(", %s", layerName(layer.kind));
    if (layer.kind == LayerKind::Convolution) {
      const auto& convolution = static_cast<const ConvolutionLayer&>(layer);
      std::printf(" %dx%dx%zu", convolution.kernelSize, convolution.kernelSize,
                  convolution.filters.size());
    } else if (layer.kind == LayerKind::MaxPool) {
      const auto& pool = static_cast<const MaxPoolLayer&>(layer);
      std::printf(" %d/%d", pool.windowSize, pool.stride);
    } else if (layer.kind == LayerKind::Dense) {
      std::printf(" %d", static_cast<int>(layer.output.elementCount()));
    }
  }
  std::printf("\n");
}

}  // namespace

int benchCommand(int argc, char** argv) {
  const char* command = argv[0];
  const auto options = parseOptions(argc, argv, {{"steps", true}});
  if (!options) return USAGE_ERROR;
  if (options->help) return printAndFinish(command, BENCH_HELP);
  if (!options->positional.empty())
    return reportError(command, "unexpected argument '" + options->positional[0] + "'",
                       USAGE_ERROR);
  long steps = 1000;
  if (!integerOption(*options, command, "steps", 1, 100000000, steps)) return USAGE_ERROR;

  const KernelVariant previous = activeKernelVariant();
  const Samples samples = makeSamples();
  Network reference;
  appendGroupLayers(reference, RECORD_IMAGE_SIZE);

  printLayout(reference);
  std::printf("%ld training steps and %ld classifications per variant\n\n", steps, steps);
  std::printf("%-9s %12s %12s %10s %10s  %s\n", "variant", "step us", "classify us", "step x",
              "classify x", "same bits as plain");

  const std::vector<KernelVariant> variants = availableKernelVariants();
  std::vector<PassTimes> passTimes;
  Network plainTrained;
  double plainStep = 0.0, plainClassify = 0.0;
  for (KernelVariant variant : variants) {
    setKernelVariant(variant);
    Network network = cloneNetwork(reference);
    Clock::time_point start = Clock::now();
    for (long s = 0; s < steps; ++s)
      trainStep(network, samples.pictures[s % PICTURES], samples.targets[s % PICTURES]);
    const double stepUs = microsecondsSince(start, steps);
    start = Clock::now();
    for (long s = 0; s < steps; ++s) forwardNetwork(network, samples.pictures[s % PICTURES]);
    const double classifyUs = microsecondsSince(start, steps);

    const char* same = "-";
    if (variant == KernelVariant::Plain) {
      plainStep = stepUs;
      plainClassify = classifyUs;
      plainTrained = std::move(network);
    } else {
      same = sameState(plainTrained, network) ? "yes" : "NO";
    }
    std::printf("%-9s %12.2f %12.2f %9.1fx %9.1fx  %s\n", kernelVariantName(variant), stepUs,
                classifyUs, plainStep / stepUs, plainClassify / classifyUs, same);
    Network timed = cloneNetwork(reference);
    passTimes.push_back(timePasses(timed, samples, steps));
  }

  std::printf("\nmicroseconds per pass\n%-24s", "layer / pass");
  for (KernelVariant variant : variants) std::printf(" %10s", kernelVariantName(variant));
  std::printf("\n");
  for (int32_t p = 0; p < layerCount(reference); ++p) {
    const LayerKind kind = layerAt(reference, p).kind;
    const char* passNames[] = {"forward", "backward", "update"};
    for (int32_t pass = 0; pass < 3; ++pass) {
      if (pass == 2 && kind != LayerKind::Convolution && kind != LayerKind::Dense) continue;
      char label[64];
      std::snprintf(label, sizeof label, "%s %s", layerName(kind), passNames[pass]);
      std::printf("%-24s", label);
      for (const PassTimes& t : passTimes) {
        const std::vector<double>& times = pass == 0   ? t.forward
                                           : pass == 1 ? t.backward
                                                       : t.update;
        std::printf(" %10.2f", times[static_cast<size_t>(p)]);
      }
      std::printf("\n");
    }
  }
  setKernelVariant(previous);
  return finishStandardOutput(command);
}
