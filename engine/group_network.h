// The group network: the four layers of engine/group_layout.h by name, how
// one is made, its forward pass and its training step.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/group_layout.h"
#include "engine/kernel_table.h"
#include "engine/pooling.h"
#include "engine/random.h"
#include "engine/volume.h"

// A default-made network is empty: the state of a group without records,
// which answers nothing and is saved as no layers. The layers' input views
// are set by every forward pass; a copy is fed again before it is read.
struct GroupNetwork {
  ConvolutionLayer convolution;
  ReluLayer rectifier;  // of the convolution's output
  MaxPoolLayer pooling;
  DenseLayer dense;

  bool empty() const { return convolution.filters.empty(); }
};

// A network of the group layout for pictures of `picture`'s extents, its
// initial weights drawn from `random`: every convolution weight first, then
// every dense weight.
GroupNetwork makeGroupNetwork(VolumeSize picture = GroupLayout::PICTURE,
                              RandomSource& random = sharedRandomSource());

// How many numbers makeGroupNetwork draws for pictures of the layout's
// extents; found by making one from a scratch source, so the shared source is
// left alone.
uint64_t groupLayerDraws();

// Feeds `input` through the four layers; the answer is the dense layer's
// output. The network must not be empty and the input of its extents.
void forwardGroupNetwork(GroupNetwork& network, const Volume& input, const KernelTable& kernels);

// The step's passes in the order they run, as a PassClock counts them.
enum class GroupPass : int32_t {
  ConvolutionForward,  // with the rectifier
  PoolingForward,
  DenseForward,
  DenseBackwardUpdate,  // the dense layer's backward pass and its update
  FilterGradients,      // through the pooling and the rectifier
  ConvolutionUpdate,
};
constexpr int32_t GROUP_PASS_COUNT = 6;

// Adds the time of each pass of the steps it is handed to, in microseconds.
// The error's difference between the forward and the backward passes counts
// for none of them.
class PassClock {
 public:
  std::array<double, GROUP_PASS_COUNT> microseconds{};

  void start() { mark_ = std::chrono::steady_clock::now(); }
  void lap(GroupPass pass) {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::micro> d = now - mark_;
    microseconds[static_cast<size_t>(pass)] += d.count();
    mark_ = now;
  }

 private:
  std::chrono::steady_clock::time_point mark_;
};

// One step of stochastic gradient descent on one sample, with the kernels of
// `kernels`, timed pass by pass on `clock` where one is given. Returns 100
// times the sum of |output - target| over the target elements above 0.5.
// Where the table has kernels of the group geometry and the layers are those
// of the layout, the step calls those kernels itself; else it takes the
// layers' general passes. Both give the same bits.
//
// It runs only the passes whose results something reads: not the
// convolution's input gradient, the gradient with respect to the picture (no
// layer comes before the convolution to be handed it, no update reads it and
// neither the networks file nor any line shows it). The rectifier's and the
// pooling's input gradients are made only on the way to the filter gradients,
// and not kept. So every weight, velocity, error figure and draw is what the
// general step of the reference engine gives.
//
// An empty network, an input of other extents or a target of another size
// is refused, changing nothing: NaN, so that a running mean shows it rather
// than reading it as a perfect step.
float groupTrainStep(GroupNetwork& network, const Volume& input, const Volume& target,
                     const KernelTable& kernels, PassClock* clock = nullptr);

// A step's error figure from its output's difference from the target: 100
// times the sum of |difference| over the target elements above 0.5.
float stepError(const Volume& difference, const Volume& target);

// True when both have the same layers and every weight, gradient, velocity,
// weighted sum, output and input gradient has the same bits (so -0 and +0
// differ, and a NaN equals only the same NaN).
bool sameGroupNetworkState(const GroupNetwork& a, const GroupNetwork& b);
