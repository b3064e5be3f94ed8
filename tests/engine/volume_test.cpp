// Volumes, their storage, views, volumeDifference and the per-kind dispatch.
#include "engine/volume.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/layer.h"
#include "engine/pooling.h"
#include "engine/reference/dispatch.h"
#include "engine_test_support.h"

// The flat index is x + 3 * (y + 2 * z) for these extents: (1,1,1) gives 1 + 3 * 3 = 10 and
// (2,1,0) gives 2 + 3 = 5.
TEST(Volume, IndexRuleWalksXThenYThenZ) {
  Volume v({3, 2, 2});
  EXPECT_EQ(v.index(1, 1, 1), 10u);
  EXPECT_EQ(v.index(2, 1, 0), 5u);
  EXPECT_EQ(v.elementCount(), 12);
  // A flat walk: (0,0,0), (1,0,0), (2,0,0), (0,1,0), ...
  size_t expected = 0;
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(v.index(i, j, k), expected++);
  // Both ways of access reach the same storage: what at() writes at (2,1,0) is read back at flat
  // position 5.
  v.at(2, 1, 0) = 4.5f;
  EXPECT_EQ(v[5], 4.5f);
}

TEST(Volume, CopiesAreDeepAndIndependent) {
  Volume source = volumeOf({2, 1, 1}, {1.0f, 2.0f});
  Volume copy = source;
  copy[0] = 9.0f;
  EXPECT_EQ(source[0], 1.0f);
  EXPECT_EQ(copy.size(), source.size());

  // Fresh gradient pairs must start at zero, velocity included, since a training step builds on
  // the stored velocity.
  GradientVolume gradients({2, 2, 1});
  for (const GradientPair& p : gradients.data) {
    EXPECT_EQ(p.grad, 0.0f);
    EXPECT_EQ(p.velocity, 0.0f);
  }
  GradientVolume gradientCopy = gradients;
  gradientCopy[3].velocity = 1.0f;
  EXPECT_EQ(gradients[3].velocity, 0.0f);
}

// Meant for storage that holds elements: a null pointer has address 0, which also divides by 64.
bool onLine(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % 64 == 0;
}

// Every volume's storage, and every buffer of the layers that the kernels
// read, starts on a 64-byte line whatever the platform's allocator gives:
// fresh, copied, assigned and grown, of every element type, with many small
// allocations in between that would leave a plain heap at odd places.
TEST(Volume, StorageStartsOnA64ByteLine) {
  // All three lists stay alive through the loop, so later blocks cannot reuse the place of freed
  // ones. At 4 bytes a float, n from 1 to 40 asks for 4 to 160 bytes, mostly not whole lines.
  std::vector<Volume> volumes;
  std::vector<GradientVolume> gradients;
  std::vector<MaskVolume> masks;
  for (int32_t n = 1; n <= 40; ++n) {
    volumes.emplace_back(VolumeSize{n, 1, 1});
    gradients.emplace_back(VolumeSize{1, n, 1});
    masks.emplace_back(VolumeSize{1, 1, n});
    EXPECT_TRUE(onLine(volumes.back().data.data())) << n;
    EXPECT_TRUE(onLine(gradients.back().data.data())) << n;
    EXPECT_TRUE(onLine(masks.back().data.data())) << n;
  }
  const Volume copy = volumes[6];
  EXPECT_TRUE(onLine(copy.data.data()));
  // Starts without elements, so the assignment has to allocate the storage itself.
  Volume assigned;
  assigned = volumes[12];
  EXPECT_TRUE(onLine(assigned.data.data()));
  Volume grown({3, 1, 1});
  // Going from 3 to 1000 elements forces a new block, which must be aligned like the first.
  grown.data.resize(1000);
  EXPECT_TRUE(onLine(grown.data.data()));
  // The operands hold 10 and 5 elements. The order matters: a second operand larger than the first
  // is refused.
  EXPECT_TRUE(onLine(volumeDifference(volumes[9], volumes[4]).data.data()));

  GeneralGroupNetwork g;
  for (Layer* layer : {static_cast<Layer*>(g.conv), static_cast<Layer*>(g.relu),
                       static_cast<Layer*>(g.pool), static_cast<Layer*>(g.dense)}) {
    EXPECT_TRUE(onLine(layer->output.data.data()));
    EXPECT_TRUE(onLine(layer->inputGradient.data.data()));
  }
  for (size_t k = 0; k < g.conv->filters.size(); ++k) {
    EXPECT_TRUE(onLine(g.conv->filters[k].data.data())) << k;
    EXPECT_TRUE(onLine(g.conv->filterGradients[k].data.data())) << k;
  }
  // These buffers belong to the dense layer alone, so the loop over the base class above does not
  // reach them.
  EXPECT_TRUE(onLine(g.dense->weights.data.data()));
  EXPECT_TRUE(onLine(g.dense->sums.data()));
  EXPECT_TRUE(onLine(g.dense->gradients.data()));
}

// The layer keeps a pointer into the caller's storage, so a fed volume must stay alive and must
// not reallocate for as long as the layer's input is used.
TEST(Volume, LayerSeesChangesToTheFedVolumeThroughItsView) {
  ReluLayer relu({2, 1, 1});
  Volume fed = volumeOf({2, 1, 1}, {1.0f, 2.0f});
  forwardLayer(relu, fed);
  fed[1] = -3.0f;
  EXPECT_EQ(relu.input[1], -3.0f);
  EXPECT_EQ(relu.input.data, fed.data.data());  // a view, not a copy
}

// The values are in flat order; a and expected hold as many as aSize has elements, b as many as
// bSize.
struct DifferenceCase {
  const char* name;
  VolumeSize aSize, bSize;
  std::vector<float> a, b, expected;
};

// Elements are paired by flat position, not by coordinates, and those of a beyond b's count are
// copied unchanged. With the shorter b, {1, 2, 3, 4, 5} less {1, 1, 1} gives {0, 1, 2, 4, 5}.
TEST(Volume, DifferenceFollowsBsCountAndAsExtents) {
  const DifferenceCase cases[] = {
      {"same extents",
       {5, 1, 1},
       {5, 1, 1},
       {0.75f, 0.25f, 0.5f, 0, 1},
       {1, 0, 0, 0, 0},
       {-0.25f, 0.25f, 0.5f, 0, 1}},
      {"shorter b", {5, 1, 1}, {3, 1, 1}, {1, 2, 3, 4, 5}, {1, 1, 1}, {0, 1, 2, 4, 5}},
      {"b of other shape",
       {5, 1, 1},
       {1, 5, 1},
       {1, 2, 3, 4, 5},
       {5, 4, 3, 2, 1},
       {-4, -2, 0, 2, 4}},
  };
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Volume a(c.aSize), b(c.bSize);
    // assign() sets the storage's length to the list's, so each list must match the extents given
    // above it.
    a.data.assign(c.a.begin(), c.a.end());
    b.data.assign(c.b.begin(), c.b.end());
    // Kept to show that the subtraction writes to neither operand.
    const Volume aBefore = a, bBefore = b;
    const Volume d = volumeDifference(a, b);
    EXPECT_EQ(d.size(), c.aSize);
    EXPECT_EQ(d.data, c.expected);
    EXPECT_EQ(a.data, aBefore.data);
    EXPECT_EQ(b.data, bBefore.data);
  }
}

// The layer is a bare Layer, not one of the derived types, so dispatch must not cast it by
// guesswork. Its output and input gradient are filled beforehand so that a write by any of the
// three operations would show.
TEST(Dispatch, UnknownKindsArePassedOverByAllThreeOperations) {
  for (int32_t kind : {7, -1}) {
    SCOPED_TRACE(kind);
    Layer layer(static_cast<LayerKind>(kind), {2, 1, 1}, {2, 1, 1});
    layer.output = volumeOf({2, 1, 1}, {5.0f, 6.0f});
    layer.inputGradient = volumeOf({2, 1, 1}, {7.0f, 8.0f});
    const Volume fed = volumeOf({2, 1, 1}, {1.0f, 2.0f});
    const Volume gradient = volumeOf({2, 1, 1}, {3.0f, 4.0f});
    forwardLayer(layer, fed);
    backwardLayer(layer, gradient);
    updateLayer(layer);
    EXPECT_EQ(layer.input.data, nullptr);  // no view was taken
    EXPECT_EQ(layer.output.data, (std::vector<float>{5.0f, 6.0f}));
    EXPECT_EQ(layer.inputGradient.data, (std::vector<float>{7.0f, 8.0f}));
  }
}

TEST(Dispatch, UpdateLeavesLayersWithoutWeightsAlone) {
  const VolumeSize size{4, 4, 1};
  PictureRng rng(7);
  const Volume fed = randomVolume(size, rng, -1.0f, 1.0f);
  // The pooling layer turns 4 x 4 into 2 x 2, so it needs a gradient of that size; the other two
  // keep their extents and can take the fed volume as gradient.
  const Volume gradient = randomVolume({2, 2, 1}, rng, -1.0f, 1.0f);
  ReluLayer relu(size);
  MaxPoolLayer pool(2, 2, size);
  DropoutLayer dropout(size, 0.5f);
  Layer* layers[] = {&relu, &pool, &dropout};
  for (Layer* layer : layers) {
    SCOPED_TRACE(static_cast<int32_t>(layer->kind));
    forwardLayer(*layer, fed);
    backwardLayer(*layer, layer->kind == LayerKind::MaxPool ? gradient : fed);
    // Copied after both passes, so a difference below can come only from the update. That also
    // makes the dropout's actual draws irrelevant here, and the shared source needs no restart.
    const Volume output = layer->output, inputGradient = layer->inputGradient;
    updateLayer(*layer);
    EXPECT_EQ(layer->output.data, output.data);
    EXPECT_EQ(layer->inputGradient.data, inputGradient.data);
  }
  // The mask is the dropout layer's own field, out of reach through Layer, so it gets a separate
  // check with a further update.
  const MaskVolume mask = dropout.keepMask;
  updateLayer(dropout);
  EXPECT_EQ(dropout.keepMask.data, mask.data);
}
