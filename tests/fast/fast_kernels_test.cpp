// Every fast kernel variant against the plain loops: the same starting
// networks, the same pictures, and every field compared bit for bit after
// every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/architecture.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/group_network.h"
#include "engine/kernel_variant.h"
#include "engine/plain/plain_kernels.h"
#include "engine/pooling.h"
#include "engine/random.h"
#include "engine/reference/dispatch.h"
#include "engine/reference/network.h"
#include "tests/support/shared_random.h"

namespace {

constexpr VolumeSize PICTURE{32, 32, 3};

// Every fast variant the list holds, also those this build or this processor
// cannot run: those are reported as skipped.
std::vector<KernelVariant> fastVariants() {
  std::vector<KernelVariant> variants = allKernelVariants();
  variants.erase(variants.begin());  // the plain loops, which every test compares with
  return variants;
}

// ---- bit-for-bit comparison of every field --------------------------------

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Equal bits, except that all NaNs count as one value: where both operands of
// a multiply or add are NaNs, the processor passes on the first one, and
// compilers may swap the operands of these commutative operations in the
// plain loops as in the vector code.
bool sameValue(float a, float b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult sameFloats(const char* what, const float* a, const float* b,
                                      size_t count) {
  for (size_t e = 0; e < count; ++e)
    if (!sameValue(a[e], b[e]))
      return ::testing::AssertionFailure()
             << what << "[" << e << "]: plain " << a[e] << " (0x" << std::hex << bitsOf(a[e])
             << ") fast " << b[e] << " (0x" << bitsOf(b[e]) << std::dec << ")";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult samePairs(const char* what, const AlignedVector<GradientPair>& a,
                                     const AlignedVector<GradientPair>& b) {
  static_assert(sizeof(GradientPair) == 2 * sizeof(float));
  if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": sizes differ";
  if (a.empty()) return ::testing::AssertionSuccess();
  return sameFloats(what, &a.data()->grad, &b.data()->grad, 2 * a.size());
}

// Every field; the input gradient only where `withInputGradient`.
::testing::AssertionResult sameLayer(const Layer& plain, const Layer& fast,
                                     bool withInputGradient = true) {
  auto check = [](::testing::AssertionResult r, ::testing::AssertionResult& out) {
    if (!r && out) out = r;
  };
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  check(sameFloats("output", plain.output.data.data(), fast.output.data.data(),
                   plain.output.data.size()),
        result);
  if (withInputGradient)
    check(sameFloats("inputGradient", plain.inputGradient.data.data(),
                     fast.inputGradient.data.data(), plain.inputGradient.data.size()),
          result);
  if (plain.input.data != nullptr && fast.input.data != nullptr)
    check(sameFloats("input", plain.input.data, fast.input.data,
                     static_cast<size_t>(plain.input.elementCount())),
          result);
  if (plain.kind == LayerKind::Convolution) {
    const auto& p = static_cast<const ConvolutionLayer&>(plain);
    const auto& f = static_cast<const ConvolutionLayer&>(fast);
    for (size_t k = 0; k < p.filters.size(); ++k) {
      check(sameFloats("filter", p.filters[k].data.data(), f.filters[k].data.data(),
                       p.filters[k].data.size()),
            result);
      check(samePairs("filterGradients", p.filterGradients[k].data, f.filterGradients[k].data),
            result);
    }
  }
  if (plain.kind == LayerKind::Dense) {
    const auto& p = static_cast<const DenseLayer&>(plain);
    const auto& f = static_cast<const DenseLayer&>(fast);
    check(sameFloats("sums", p.sums.data(), f.sums.data(), p.sums.size()), result);
    check(
        sameFloats("weights", p.weights.data.data(), f.weights.data.data(), p.weights.data.size()),
        result);
    check(samePairs("gradients", p.gradients, f.gradients), result);
  }
  return result;
}

// ---- networks and pictures --------------------------------------------------

// What a kind of picture is there to bring about, checked on the network
// after a forward pass, so that the comparison is known to cover it.
bool poolingWindowTies(Network& n) {
  const Layer& relu = layerAt(n, 1);
  const Layer& pool = layerAt(n, 2);
  for (int32_t z = 0; z < pool.output.z; ++z)
    for (int32_t y = 0; y < pool.output.y; ++y)
      for (int32_t x = 0; x < pool.output.x; ++x) {
        int32_t equal = 0;
        for (int32_t i = 0; i < 2; ++i)
          for (int32_t j = 0; j < 2; ++j)
            equal += relu.output.at(2 * x + i, 2 * y + j, z) == pool.output.at(x, y, z);
        if (equal > 1) return true;
      }
  return false;
}

bool sigmoidSaturates(Network& n) {
  for (float v : lastLayer(n).output.data)
    if (v == 0.0f || v == 1.0f) return true;
  return false;
}

bool convolutionGives(Network& n, bool (*test)(float)) {
  for (float v : layerAt(n, 0).output.data)
    if (test(v)) return true;
  return false;
}

// The same pictures for every variant: a fixed seed per kind.
struct PictureKind {
  const char* name;
  std::function<float(std::mt19937&, int32_t x, int32_t y, int32_t z)> pixel;
  std::function<void(Network&)> prepare;  // changes made to both networks first
  std::function<bool(Network&)> shows;    // what the kind brings about at least once
};

float uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

const std::vector<PictureKind>& pictureKinds() {
  static const std::vector<PictureKind> kinds = {
      {"uniform", [](std::mt19937& r, int32_t, int32_t, int32_t) { return uniform(r, 0, 1); },
       nullptr, nullptr},
      {"negative", [](std::mt19937& r, int32_t, int32_t, int32_t) { return uniform(r, -1, 1); },
       nullptr, [](Network& n) { return convolutionGives(n, [](float v) { return v < 0.0f; }); }},
      // Mostly zeros of both signs and black bands: outputs of 0, gradients of 0.
      {"zeros",
       [](std::mt19937& r, int32_t x, int32_t y, int32_t) {
         const float u = uniform(r, 0, 1);
         if (y % 7 < 3 || x < 5) return u < 0.5f ? 0.0f : -0.0f;
         return u < 0.6f ? 0.0f : u;
       },
       nullptr, [](Network& n) { return convolutionGives(n, [](float v) { return v == 0.0f; }); }},
      // Flat 8 x 8 tiles: equal outputs side by side, so pooling windows tie.
      {"ties",
       [](std::mt19937& r, int32_t x, int32_t y, int32_t z) {
         (void)r;
         return static_cast<float>(((x / 8) * 3 + (y / 8) + z) % 3) * 0.5f;
       },
       nullptr, poolingWindowTies},
      // Large values drive the sums far past where the sigmoid gives 0 and 1.
      {"saturating",
       [](std::mt19937& r, int32_t, int32_t, int32_t) { return uniform(r, -1, 1) * 3000.0f; },
       nullptr, sigmoidSaturates},
      // Infinite and undefined values in pictures and weights.
      {"non-finite",
       [](std::mt19937& r, int32_t x, int32_t y, int32_t) {
         if (x == 3 && y == 17) return std::numeric_limits<float>::infinity();
         if (x == 30 && y == 2) return -std::numeric_limits<float>::infinity();
         return uniform(r, 0, 1);
       },
       [](Network& n) {
         static_cast<ConvolutionLayer&>(layerAt(n, 0)).filters[2].data[7] =
             std::numeric_limits<float>::infinity();
       },
       [](Network& n) { return convolutionGives(n, [](float v) { return std::isnan(v); }); }},
  };
  return kinds;
}

Volume makePicture(const PictureKind& kind, std::mt19937& rng) {
  Volume v(PICTURE);
  for (int32_t z = 0; z < PICTURE.z; ++z)
    for (int32_t y = 0; y < PICTURE.y; ++y)
      for (int32_t x = 0; x < PICTURE.x; ++x) v.at(x, y, z) = kind.pixel(rng, x, y, z);
  return v;
}

Volume makeTarget(int32_t cls) {
  Volume t({CLASSES_PER_GROUP, 1, 1});
  t[cls] = 1.0f;
  return t;
}

class FastKernelTest : public ::testing::TestWithParam<KernelVariant> {
 protected:
  void SetUp() override {
    if (!isKernelVariantAvailable(GetParam()))
      GTEST_SKIP() << "this processor or build cannot run " << kernelVariantName(GetParam());
  }
  void TearDown() override { setKernelVariant(bestKernelVariant()); }
  void use(KernelVariant v) { ASSERT_TRUE(setKernelVariant(v)); }
};

// Test names take letters, digits and underscores only: "wasm-simd" is wasm_simd.
std::string variantName(const ::testing::TestParamInfo<KernelVariant>& info) {
  std::string name = kernelVariantName(info.param);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// ---- the group network, pass by pass and step by step ----------------------

TEST_P(FastKernelTest, GroupNetworkTrainsBitForBitLikePlain) {
  constexpr int32_t STEPS_PER_KIND = 16;
  for (const PictureKind& kind : pictureKinds()) {
    SCOPED_TRACE(kind.name);
    Network plain, fast;
    restartSharedRandom();
    appendGroupLayers(plain, PICTURE);
    restartSharedRandom();
    appendGroupLayers(fast, PICTURE);
    if (kind.prepare) {
      kind.prepare(plain);
      kind.prepare(fast);
    }
    std::mt19937 rng(12345);
    const int32_t count = layerCount(plain);
    bool shown = !kind.shows;
    for (int32_t step = 0; step < STEPS_PER_KIND; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const Volume picture = makePicture(kind, rng);
      const Volume target = makeTarget(step % CLASSES_PER_GROUP);
      if (step % 2 == 1) {  // the whole step through trainStep
        use(KernelVariant::Plain);
        const float plainError = trainStep(plain, picture, target);
        use(GetParam());
        const float fastError = trainStep(fast, picture, target);
        ASSERT_TRUE(sameValue(plainError, fastError)) << plainError << " vs " << fastError;
        for (int32_t p = 0; p < count; ++p)
          ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "layer " << p;
        continue;
      }
      // The passes of trainStep one at a time, compared after each.
      const Volume* fedPlain = &picture;
      const Volume* fedFast = &picture;
      for (int32_t p = 0; p < count; ++p) {
        use(KernelVariant::Plain);
        forwardLayer(layerAt(plain, p), *fedPlain);
        use(GetParam());
        forwardLayer(layerAt(fast, p), *fedFast);
        ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "forward, layer " << p;
        fedPlain = &layerAt(plain, p).output;
        fedFast = &layerAt(fast, p).output;
      }
      if (!shown) shown = kind.shows(plain);
      const Volume dPlain = volumeDifference(lastLayer(plain).output, target);
      const Volume dFast = volumeDifference(lastLayer(fast).output, target);
      for (int32_t p = count - 1; p >= 0; --p) {
        use(KernelVariant::Plain);
        backwardLayer(layerAt(plain, p),
                      p == count - 1 ? dPlain : layerAt(plain, p + 1).inputGradient);
        use(GetParam());
        backwardLayer(layerAt(fast, p),
                      p == count - 1 ? dFast : layerAt(fast, p + 1).inputGradient);
        ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "backward, layer " << p;
      }
      for (int32_t p = 0; p < count; ++p) {
        use(KernelVariant::Plain);
        updateLayer(layerAt(plain, p));
        use(GetParam());
        updateLayer(layerAt(fast, p));
        ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "update, layer " << p;
      }
    }
    EXPECT_TRUE(shown) << "these pictures never brought about what they are there for";
  }
}

// The group network's layers by their place in the general network.
Layer& layerOf(GroupNetwork& group, int32_t p) {
  Layer* layers[] = {&group.convolution, &group.rectifier, &group.pooling, &group.dense};
  return *layers[p];
}

// A group network of the general network's four layers, as they stand.
GroupNetwork groupOf(Network& network) {
  GroupNetwork group;
  group.convolution = static_cast<ConvolutionLayer&>(layerAt(network, 0));
  group.rectifier = static_cast<ReluLayer&>(layerAt(network, 1));
  group.pooling = static_cast<MaxPoolLayer&>(layerAt(network, 2));
  group.dense = static_cast<DenseLayer&>(layerAt(network, 3));
  return group;
}

// The group network's own step, in the plain loops and in this variant,
// against trainStep in the plain loops on every kind of picture: the same
// error figures and every field but the input gradients of the first three
// layers, which the group step leaves untouched (the convolution's is never
// computed; the rectifier's and the pooling's are not kept). Every other
// step runs with a clock, which changes no bit.
TEST_P(FastKernelTest, GroupStepGivesWhatTrainStepGives) {
  constexpr int32_t STEPS_PER_KIND = 12;
  for (const KernelVariant variant : {KernelVariant::Plain, GetParam()}) {
    SCOPED_TRACE(kernelVariantName(variant));
    for (const PictureKind& kind : pictureKinds()) {
      SCOPED_TRACE(kind.name);
      Network reference;
      restartSharedRandom();
      appendGroupLayers(reference, PICTURE);
      if (kind.prepare) kind.prepare(reference);
      GroupNetwork group = groupOf(reference);
      constexpr int32_t KEPT_FROM = 3;  // the first layer whose input gradient is kept
      std::vector<Volume> untouched;
      for (int32_t p = 0; p < KEPT_FROM; ++p) untouched.push_back(layerOf(group, p).inputGradient);
      std::mt19937 rng(4242);
      PassClock clock;
      for (int32_t step = 0; step < STEPS_PER_KIND; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const Volume picture = makePicture(kind, rng);
        const Volume target = makeTarget((step * 3) % CLASSES_PER_GROUP);
        use(KernelVariant::Plain);
        const float referenceError = trainStep(reference, picture, target);
        use(variant);
        const float groupError = groupTrainStep(group, picture, target, activeKernels(),
                                                step % 2 == 1 ? &clock : nullptr);
        ASSERT_TRUE(sameValue(referenceError, groupError))
            << referenceError << " vs " << groupError;
        for (int32_t p = 0; p < layerCount(reference); ++p)
          ASSERT_TRUE(sameLayer(layerAt(reference, p), layerOf(group, p), p >= KEPT_FROM))
              << "layer " << p;
      }
      for (int32_t p = 0; p < KEPT_FROM; ++p)
        EXPECT_TRUE(sameFloats("untouched input gradient", untouched[p].data.data(),
                               layerOf(group, p).inputGradient.data.data(),
                               untouched[p].data.size()))
            << "layer " << p;
      for (double us : clock.microseconds) EXPECT_GE(us, 0.0);
    }
  }
}

// The entries a step called, in order, through a table that notes each call
// and then runs the entry of the table it was made from.
std::vector<std::string> calledEntries;
const KernelTable* notedTable = nullptr;

KernelTable notingTable(const KernelTable& base) {
  notedTable = &base;
  KernelTable t = base;
  t.convolutionReluForward = [](const ConvolutionShape& s, const float* in, const Volume* f,
                                float* out, float* relu) {
    calledEntries.push_back("convolution+rectifier forward");
    notedTable->convolutionReluForward(s, in, f, out, relu);
  };
  t.maxPoolForward = [](const PoolShape& s, const float* in, float* out) {
    calledEntries.push_back("max-pooling forward");
    notedTable->maxPoolForward(s, in, out);
  };
  t.denseForward = [](const DenseShape& s, const float* in, const float* w, float* sums,
                      float* out) {
    calledEntries.push_back("dense forward");
    notedTable->denseForward(s, in, w, sums, out);
  };
  t.denseBackwardUpdate = [](const DenseShape& s, const float* in, float* w, const float* sums,
                             const float* out, const float* next, GradientPair* g, float* ig) {
    calledEntries.push_back("dense backward+update");
    notedTable->denseBackwardUpdate(s, in, w, sums, out, next, g, ig);
  };
  t.maxPoolReluFilterGradients = [](const ConvolutionShape& cs, const PoolShape& ps,
                                    const float* in, const float* reluIn, const float* poolIn,
                                    const float* poolOut, const float* next, GradientVolume* g) {
    calledEntries.push_back("filter gradients");
    notedTable->maxPoolReluFilterGradients(cs, ps, in, reluIn, poolIn, poolOut, next, g);
  };
  t.convolutionUpdate = [](float* w, GradientPair* g, int32_t count) {
    calledEntries.push_back("filter update");
    notedTable->convolutionUpdate(w, g, count);
  };
  if (base.groupConvolutionReluForward != nullptr)
    t.groupConvolutionReluForward = [](const float* in, GroupFilters f, float* out, float* relu) {
      calledEntries.push_back("group convolution+rectifier forward");
      notedTable->groupConvolutionReluForward(in, f, out, relu);
    };
  if (base.halvingMaxPoolForward != nullptr)
    t.halvingMaxPoolForward = [](const float* in, float* out, int32_t x, int32_t y, int32_t z) {
      calledEntries.push_back("halving max-pooling forward");
      notedTable->halvingMaxPoolForward(in, out, x, y, z);
    };
  if (base.groupPooledFilterGradients != nullptr)
    t.groupPooledFilterGradients = [](const float* in, const float* reluIn, const float* poolIn,
                                      const float* poolOut, const float* next,
                                      GradientPair* const* g) {
      calledEntries.push_back("group filter gradients");
      notedTable->groupPooledFilterGradients(in, reluIn, poolIn, poolOut, next, g);
    };
  return t;
}

// The step runs the table it is handed, not the active one, one entry per
// pass in the order the passes depend on each other, with the plain bits:
// the general entries where the table has no kernels of the group geometry
// (the plain loops), else those kernels, called by the step itself.
TEST_P(FastKernelTest, GroupStepRunsItsPassesInOrderOnTheTableItIsHanded) {
  for (const KernelVariant variant : {KernelVariant::Plain, GetParam()}) {
    SCOPED_TRACE(kernelVariantName(variant));
    use(variant);
    const KernelTable& base = activeKernels();
    Network reference;
    restartSharedRandom();
    appendGroupLayers(reference, PICTURE);
    GroupNetwork group = groupOf(reference);
    const KernelTable noting = notingTable(base);
    std::mt19937 rng(31);
    const Volume picture = makePicture(pictureKinds().front(), rng);
    const Volume target = makeTarget(2);
    use(KernelVariant::Plain);
    const float referenceError = trainStep(reference, picture, target);
    // The active table is another one: the step must take the one handed.
    use(variant == KernelVariant::Plain ? GetParam() : KernelVariant::Plain);
    calledEntries.clear();
    const float groupError = groupTrainStep(group, picture, target, noting);
    const bool groupKernels = variant != KernelVariant::Plain;
    EXPECT_EQ(groupKernels, base.groupConvolutionReluForward != nullptr);
    std::vector<std::string> expected =
        groupKernels ? std::vector<std::string>{"group convolution+rectifier forward",
                                                "halving max-pooling forward", "dense forward",
                                                "dense backward+update", "group filter gradients"}
                     : std::vector<std::string>{"convolution+rectifier forward",
                                                "max-pooling forward", "dense forward",
                                                "dense backward+update", "filter gradients"};
    expected.insert(expected.end(), GroupLayout::FILTERS, "filter update");
    EXPECT_EQ(calledEntries, expected);
    EXPECT_TRUE(sameValue(referenceError, groupError));
    EXPECT_TRUE(sameLayer(layerAt(reference, 0), group.convolution, false));
    EXPECT_TRUE(sameLayer(layerAt(reference, 3), group.dense));
  }
}

// An empty network, a picture of other extents or a target of another size
// is refused with NaN, and the network is left as it was.
TEST_P(FastKernelTest, GroupStepRefusesWhatItWasNotMadeFor) {
  use(GetParam());
  restartSharedRandom();
  const GroupNetwork made = makeGroupNetwork(PICTURE);
  const struct {
    const char* name;
    bool empty;
    VolumeSize picture;
    int32_t targetSize;
  } cases[] = {{"an empty network", true, PICTURE, CLASSES_PER_GROUP},
               {"a picture too small", false, {6, 6, 1}, CLASSES_PER_GROUP},
               {"a picture of another depth", false, {32, 32, 1}, CLASSES_PER_GROUP},
               {"a target of four classes", false, PICTURE, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GroupNetwork network = c.empty ? GroupNetwork{} : made;
    const Volume picture(c.picture);
    Volume target({c.targetSize, 1, 1});
    target[0] = 1.0f;
    EXPECT_TRUE(std::isnan(groupTrainStep(network, picture, target, activeKernels())));
    EXPECT_TRUE(sameGroupNetworkState(network, c.empty ? GroupNetwork{} : made));
  }
}

// ---- other geometries: the fast passes fall back or handle them exactly ---

struct GeometryCase {
  const char* name;
  std::function<void(Network&)> build;  // one layer, built the same way twice
};

const std::vector<GeometryCase>& geometryCases() {
  static const std::vector<GeometryCase> cases = {
      {"convolution stride 2",
       [](Network& n) {
         appendLayer(n, ConvolutionLayer(2, 3, 4, {9, 9, 2}));
       }},
      {"convolution 7 filters",
       [](Network& n) { appendLayer(n, ConvolutionLayer(1, 5, 7, PICTURE)); }},
      {"convolution wider input",
       [](Network& n) {
         appendLayer(n, ConvolutionLayer(1, 5, 8, {33, 32, 3}));
       }},
      {"convolution depth 1",
       [](Network& n) {
         appendLayer(n, ConvolutionLayer(1, 5, 8, {32, 32, 1}));
       }},
      {"max-pool stride 1",
       [](Network& n) {
         appendLayer(n, MaxPoolLayer(1, 2, {6, 6, 2}));
       }},
      {"max-pool odd extents",
       [](Network& n) {
         appendLayer(n, MaxPoolLayer(2, 2, {7, 9, 2}));
       }},
      {"max-pool odd height only",
       [](Network& n) {
         appendLayer(n, MaxPoolLayer(2, 2, {6, 7, 2}));
       }},
      {"max-pool narrow rows",
       [](Network& n) {
         appendLayer(n, MaxPoolLayer(2, 2, {6, 4, 3}));
       }},
      {"max-pool overlapping blocks",
       [](Network& n) {
         appendLayer(n, MaxPoolLayer(2, 2, {36, 6, 2}));
       }},
      {"rectifier with a tail",
       [](Network& n) {
         appendLayer(n, ReluLayer({13, 1, 1}));
       }},
      {"dense 7 to 3",
       [](Network& n) {
         appendLayer(n, DenseLayer({7, 1, 1}, 3));
       }},
      {"dense 3D input to 9",
       [](Network& n) {
         appendLayer(n, DenseLayer({3, 5, 2}, 9));
       }},
      {"dense input too large for the ordered copy",
       [](Network& n) {
         appendLayer(n, DenseLayer({50, 21, 2}, 3));
       }},
      {"dense 20 outputs",
       [](Network& n) {
         appendLayer(n, DenseLayer({6, 2, 1}, 20));
       }},
      {"dense no outputs",
       [](Network& n) {
         appendLayer(n, DenseLayer({6, 2, 1}, 0));
       }},
  };
  return cases;
}

TEST_P(FastKernelTest, OtherGeometriesMatchPlain) {
  for (const GeometryCase& c : geometryCases()) {
    SCOPED_TRACE(c.name);
    Network plain, fast;
    restartSharedRandom();
    c.build(plain);
    restartSharedRandom();
    c.build(fast);
    Layer& p = layerAt(plain, 0);
    Layer& f = layerAt(fast, 0);
    std::mt19937 rng(99);
    for (int32_t step = 0; step < 3; ++step) {
      Volume input(p.inputGradient.size());
      for (float& v : input.data) v = uniform(rng, -1, 1);
      if (step == 2)  // ties everywhere
        for (float& v : input.data) v = 0.25f;
      Volume next(p.output.size());
      for (float& v : next.data) v = uniform(rng, -1, 1);
      use(KernelVariant::Plain);
      forwardLayer(p, input);
      backwardLayer(p, next);
      updateLayer(p);
      use(GetParam());
      forwardLayer(f, input);
      if (f.kind == LayerKind::Dense && step == 1) {
        // The backward pass and the update as the one entry for the two.
        backwardDenseThenUpdate(activeKernels(), static_cast<DenseLayer&>(f), next);
      } else {
        backwardLayer(f, next);
        updateLayer(f);
      }
      ASSERT_TRUE(sameLayer(p, f)) << "step " << step;
      if (f.kind != LayerKind::Convolution) continue;
      // The filter gradients alone, in the plain loops and in this variant,
      // as the whole backward pass gave them.
      auto& conv = static_cast<ConvolutionLayer&>(f);
      for (const KernelVariant v : {KernelVariant::Plain, GetParam()}) {
        for (GradientVolume& g : conv.filterGradients)
          for (GradientPair& pair : g.data) pair.grad = std::numeric_limits<float>::quiet_NaN();
        use(v);
        convolutionFilterGradients(activeKernels(), conv, next);
        ASSERT_TRUE(sameLayer(p, f)) << "filter gradients alone, " << kernelVariantName(v);
      }
    }
  }
}

// A convolution and its rectifier run through the one entry for the pair,
// fused where the variant has a kernel for the geometry and one after the
// other elsewhere, with the plain results either way; any other two layers
// are refused untouched.
TEST_P(FastKernelTest, ConvolutionWithRectifierMatchesPlainInEveryGeometry) {
  const struct {
    const char* name;
    int32_t filters;
    VolumeSize input;
  } cases[] = {
      {"group geometry", 8, PICTURE}, {"seven filters", 7, PICTURE}, {"depth 1", 8, {32, 32, 1}}};
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network plain, fast;
    for (Network* n : {&plain, &fast}) {
      restartSharedRandom();
      auto& conv = appendLayer(*n, ConvolutionLayer(1, 5, c.filters, c.input));
      auto& relu = appendLayer(*n, ReluLayer(conv.output.size()));
      appendLayer(*n, MaxPoolLayer(2, 2, relu.output.size()));
    }
    Volume picture(c.input);
    for (float& v : picture.data) v = uniform(rng, -1, 1);

    use(GetParam());
    Layer& conv = layerAt(fast, 0);
    Layer& relu = layerAt(fast, 1);
    EXPECT_FALSE(forwardLayerPair(relu, layerAt(fast, 2), conv.output)) << "not a convolution";
    EXPECT_EQ(relu.input.data, nullptr) << "a refused pair keeps its old views";
    EXPECT_TRUE(forwardLayerPair(conv, relu, picture));
    EXPECT_EQ(conv.input.data, picture.data.data());
    EXPECT_EQ(relu.input.data, conv.output.data.data());
    use(KernelVariant::Plain);
    forwardNetwork(plain, picture);
    for (int32_t p = 0; p < 2; ++p)
      ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "layer " << p;
    use(GetParam());
    forwardNetwork(fast, picture);
    for (int32_t p = 0; p < layerCount(plain); ++p)
      ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "layer " << p;
  }
}

// A max-pooling and the rectifier that fed it run backward through the one
// entry for the pair, fused where the variant has a kernel for the geometry,
// with the plain results either way; any other two layers, or a pooling not
// fed the rectifier's output, are refused untouched.
TEST_P(FastKernelTest, MaxPoolingWithRectifierBackwardMatchesPlainInEveryGeometry) {
  const struct {
    const char* name;
    VolumeSize input;
  } cases[] = {{"the group network's", {28, 28, 8}},
               {"narrow rows", {6, 4, 3}},
               {"overlapping blocks", {36, 6, 2}},
               {"odd extents", {7, 9, 2}}};
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Network plain, fast;
    for (Network* n : {&plain, &fast}) {
      auto& relu = appendLayer(*n, ReluLayer(c.input));
      appendLayer(*n, MaxPoolLayer(2, 2, relu.output.size()));
    }
    Volume input(c.input);
    for (float& v : input.data) v = uniform(rng, -1, 1);
    for (int32_t e = 0; e < input.elementCount(); e += 5) input[e] = 0.0f;  // ties
    Volume next(layerAt(plain, 1).output.size());
    for (float& v : next.data) v = uniform(rng, -1, 1);

    use(KernelVariant::Plain);
    forwardNetwork(plain, input);
    backwardLayer(layerAt(plain, 1), next);
    backwardLayer(layerAt(plain, 0), layerAt(plain, 1).inputGradient);
    use(GetParam());
    forwardNetwork(fast, input);
    Layer& relu = layerAt(fast, 0);
    Layer& pool = layerAt(fast, 1);
    EXPECT_FALSE(backwardLayerPair(pool, relu, next)) << "not a rectifier and a pooling";
    Volume other(relu.output.size());
    pool.input = VolumeView(other);
    EXPECT_FALSE(backwardLayerPair(relu, pool, next)) << "the pooling was fed another volume";
    EXPECT_EQ(bitsOf(relu.inputGradient[0]), 0u) << "a refused pair leaves the gradients alone";
    pool.input = VolumeView(relu.output);
    EXPECT_TRUE(backwardLayerPair(relu, pool, next));
    for (int32_t p = 0; p < 2; ++p)
      ASSERT_TRUE(sameLayer(layerAt(plain, p), layerAt(fast, p))) << "layer " << p;
  }
}

// The rectifier's values where a compiler may take it for a maximum: signed
// zeros, NaNs, denormals and infinities, in the vector lanes and in the tail,
// the plain loops included.
TEST_P(FastKernelTest, RectifierKeepsSignedZerosAndNaNs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float in[] = {-2.5f, -0.0f, 0.0f, nan, 1.0f, -1e-40f, -inf, inf, -0.0f};
  const float want[] = {0.0f, -0.0f, 0.0f, nan, 1.0f, 0.0f, 0.0f, inf, -0.0f};
  for (KernelVariant v : {KernelVariant::Plain, GetParam()}) {
    use(v);
    for (int32_t count = 1; count <= 9; ++count) {
      float out[9];
      activeKernels().reluForward(in, out, count);
      EXPECT_TRUE(sameFloats("rectified", want, out, static_cast<size_t>(count)))
          << kernelVariantName(v) << ", " << count << " values";
    }
  }
}

// Max-pooling over windows that tie between -0 and +0 in either order, in
// every lane and plane: the first value read (column by column) is the
// maximum, sign and all, as in the plain loops.
TEST_P(FastKernelTest, MaxPoolingKeepsTheSignOfTheFirstOfEqualZeros) {
  const PoolShape shape{28, 28, 8, 2, 2, 14, 14};
  std::vector<float> input(static_cast<size_t>(shape.inX * shape.inY * shape.depth));
  for (size_t e = 0; e < input.size(); ++e) {
    const bool negativeFirst = (e / 2 + e / 56 + e / 784) % 2 == 0;
    input[e] = (e % 2 == 0) == negativeFirst ? -0.0f : 0.0f;
  }
  std::vector<float> plain(static_cast<size_t>(shape.outX * shape.outY * shape.depth));
  std::vector<float> fast(plain.size());
  use(KernelVariant::Plain);
  activeKernels().maxPoolForward(shape, input.data(), plain.data());
  use(GetParam());
  activeKernels().maxPoolForward(shape, input.data(), fast.data());
  EXPECT_TRUE(sameFloats("pooled", plain.data(), fast.data(), plain.size()));
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](float f) { return std::signbit(f); }));
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](float f) { return !std::signbit(f); }));
}

INSTANTIATE_TEST_SUITE_P(Variants, FastKernelTest, ::testing::ValuesIn(fastVariants()),
                         variantName);

// ---- choosing the variant ----------------------------------------------------

// The names label the bench's columns and the tests: distinct, and one word of
// lower-case letters, digits and hyphens each.
TEST(KernelVariantChoice, EveryVariantHasItsOwnName) {
  std::set<std::string> names;
  for (KernelVariant v : allKernelVariants()) {
    const std::string name = kernelVariantName(v);
    EXPECT_TRUE(names.insert(name).second) << name << " names two variants";
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
        << name;
  }
  EXPECT_GE(names.size(), 2u);
}

TEST(KernelVariantChoice, BestAvailableIsTheDefaultAndUnavailableOnesAreRefused) {
  const std::vector<KernelVariant> available = availableKernelVariants();
  ASSERT_GE(available.size(), 2u);
  EXPECT_EQ(available.front(), KernelVariant::Plain);
  EXPECT_EQ(available[1], KernelVariant::Portable);
  EXPECT_EQ(available.back(), bestKernelVariant());
  EXPECT_EQ(activeKernelVariant(), bestKernelVariant());
  EXPECT_EQ(allKernelVariants().front(), KernelVariant::Plain);

  for (KernelVariant v : allKernelVariants()) {
    if (isKernelVariantAvailable(v)) continue;
    EXPECT_FALSE(setKernelVariant(v)) << kernelVariantName(v);
    EXPECT_EQ(activeKernelVariant(), bestKernelVariant());
  }
  EXPECT_TRUE(setKernelVariant(KernelVariant::Plain));
  EXPECT_EQ(activeKernelVariant(), KernelVariant::Plain);
  EXPECT_TRUE(setKernelVariant(bestKernelVariant()));
#if NN_X86_64
  EXPECT_TRUE(isKernelVariantAvailable(KernelVariant::Sse2));  // part of every x86-64
#endif
#if defined(NN_WASM_SIMD)
  EXPECT_EQ(bestKernelVariant(), KernelVariant::WasmSimd);  // the web build's SIMD variant
#endif
}

}  // namespace
