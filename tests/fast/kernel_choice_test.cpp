// The rules by which a variant's table chooses, for every pass, between a
// kernel of one geometry and the general kernel: a table built from kernels
// that only record their calls, fed each geometry.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/kernel_table_builder.h"

namespace {

std::string calls;  // what the recording kernels were called as, in order

void generalForward(const ConvolutionShape&, const float*, const Volume*, float*) {
  calls += "general forward;";
}
void generalBackward(const ConvolutionShape&, const float*, const Volume*, const float*, float*,
                     GradientVolume*) {
  calls += "general backward;";
}
void generalFilterGradients(const ConvolutionShape&, const float*, const float*, GradientVolume*) {
  calls += "general filter gradients;";
}
void denseBackward(const DenseShape&, const float*, const float*, const float*, const float*,
                   GradientPair*, float*) {
  calls += "dense backward;";
}
void denseUpdate(const DenseShape&, const float*, float*, GradientPair*) {
  calls += "dense update;";
}
void denseBackwardUpdate(const DenseShape&, const float*, float*, const float*, const float*,
                         const float*, GradientPair*, float*) {
  calls += "dense backward with update;";
}
void relu(const float*, float*, int32_t count) {
  calls += "relu " + std::to_string(count) + ";";
}
void reluBackward(const float*, const float*, float*, int32_t count) {
  calls += "relu backward " + std::to_string(count) + ";";
}
void generalPoolForward(const PoolShape&, const float*, float*) {
  calls += "general pool forward;";
}
void generalPoolBackward(const PoolShape&, const float*, const float*, const float*, float*) {
  calls += "general pool backward;";
}
void groupForward(const float*, GroupFilters, float*) {
  calls += "group forward;";
}
void groupReluForward(const float*, GroupFilters, float*, float*) {
  calls += "group forward with relu;";
}
void halvingForward(const float*, float*, int32_t, int32_t, int32_t) {
  calls += "halving forward;";
}
void halvingReluBackward(const float*, const float*, const float*, const float*, float*, float*,
                         int32_t, int32_t, int32_t) {
  calls += "halving backward with relu;";
}
void groupPooledFilterGradients(const float*, const float*, const float*, const float*,
                                const float*, GradientPair* const*) {
  calls += "group filter gradients from the pooling;";
}

constexpr KernelSet generalOnly() {
  KernelSet k;  // the plain kernels
  k.convolutionForward = generalForward;
  k.convolutionBackward = generalBackward;
  k.convolutionFilterGradients = generalFilterGradients;
  k.denseBackward = denseBackward;
  k.denseUpdate = denseUpdate;
  k.reluForward = relu;
  k.reluBackward = reluBackward;
  k.maxPoolForward = generalPoolForward;
  k.maxPoolBackward = generalPoolBackward;
  return k;
}

constexpr KernelSet withGeometryKernels(bool fused) {
  KernelSet k = generalOnly();
  k.groupConvolutionForward = groupForward;
  if (fused) k.groupConvolutionReluForward = groupReluForward;
  if (fused) k.denseBackwardUpdate = denseBackwardUpdate;
  k.halvingMaxPoolForward = halvingForward;
  if (fused) k.halvingMaxPoolReluBackward = halvingReluBackward;
  if (fused) k.groupPooledFilterGradients = groupPooledFilterGradients;
  return k;
}

constexpr KernelSet GENERAL_ONLY = generalOnly();
constexpr KernelSet UNFUSED = withGeometryKernels(false);
constexpr KernelSet FUSED = withGeometryKernels(true);

struct Tables {
  const char* name;
  KernelTable table;
  bool hasGroup, hasFused;
};

const Tables TABLES[] = {
    {"general only", buildKernelTable<GENERAL_ONLY>(), false, false},
    {"group kernels, no fused one", buildKernelTable<UNFUSED>(), true, false},
    {"group kernels and a fused one", buildKernelTable<FUSED>(), true, true},
};

ConvolutionShape groupShape() {
  using G = GroupLayout;
  return {G::IN_X, G::IN_Y, G::DEPTH, G::KERNEL, G::STRIDE, G::FILTERS, G::OUT_X, G::OUT_Y};
}

// Filters and buffers of the shape's sizes, so that no call reads past them.
struct Convolution {
  ConvolutionShape shape;
  std::vector<Volume> filters;
  std::vector<GradientVolume> grads;
  explicit Convolution(ConvolutionShape s)
      : shape(s),
        filters(static_cast<size_t>(s.filterCount), Volume({s.kernelSize, s.kernelSize, s.depth})),
        grads(static_cast<size_t>(s.filterCount),
              GradientVolume({s.kernelSize, s.kernelSize, s.depth})) {}
  std::string forward(const KernelTable& t) {
    calls.clear();
    t.convolutionForward(shape, nullptr, filters.data(), nullptr);
    return calls;
  }
  std::string forwardWithRelu(const KernelTable& t) {
    calls.clear();
    t.convolutionReluForward(shape, nullptr, filters.data(), nullptr, nullptr);
    return calls;
  }
  std::string backward(const KernelTable& t) {
    calls.clear();
    t.convolutionBackward(shape, nullptr, filters.data(), nullptr, nullptr, grads.data());
    return calls;
  }
  std::string filterGradients(const KernelTable& t) {
    calls.clear();
    t.convolutionFilterGradients(shape, nullptr, nullptr, grads.data());
    return calls;
  }
};

// The group geometry's forward passes take its kernels; its backward pass
// and its filter gradients alone (which only the reference engine's general
// step runs) are the general kernels' in every geometry.
TEST(KernelChoice, OnlyTheGroupGeometryTakesTheGroupKernels) {
  const ConvolutionShape g = groupShape();
  struct Case {
    const char* name;
    ConvolutionShape shape;
    bool group;
  };
  const Case cases[] = {
      {"group geometry", g, true},
      {"seven filters", {32, 32, 3, 5, 1, 7, 28, 28}, false},
      {"depth 1", {32, 32, 1, 5, 1, 8, 28, 28}, false},
      {"wider input", {33, 32, 3, 5, 1, 8, 29, 28}, false},
      {"kernel 3", {32, 32, 3, 3, 1, 8, 30, 30}, false},
      {"stride 2", {31, 31, 3, 5, 2, 8, 14, 14}, false},
  };
  for (const Tables& t : TABLES)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      Convolution conv(c.shape);
      const bool group = c.group && t.hasGroup;
      const std::string outputs = std::to_string(c.shape.outX * c.shape.outY * c.shape.filterCount);
      EXPECT_EQ(conv.forward(t.table), group ? "group forward;" : "general forward;");
      EXPECT_EQ(conv.backward(t.table), "general backward;");
      EXPECT_EQ(conv.filterGradients(t.table), "general filter gradients;");
      // Without a fused kernel, the pair is the forward pass the geometry
      // takes, then the rectifier over all of its outputs.
      const std::string pair = c.group && t.hasFused ? "group forward with relu;"
                               : group               ? "group forward;relu " + outputs + ";"
                                                     : "general forward;relu " + outputs + ";";
      EXPECT_EQ(conv.forwardWithRelu(t.table), pair);
    }
}

// The dense backward pass with its update: one kernel where the variant has
// it, else the two passes in that order.
TEST(KernelChoice, TheDenseBackwardPassAndUpdateAreOneKernelOrTwoInOrder) {
  for (const Tables& t : TABLES) {
    SCOPED_TRACE(t.name);
    calls.clear();
    t.table.denseBackwardUpdate({1568, 1, 1, 1568, 5}, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_EQ(calls, t.hasFused ? "dense backward with update;" : "dense backward;dense update;");
  }
}

TEST(KernelChoice, OnlyHalvingPoolsTakeTheHalvingKernels) {
  const struct {
    const char* name;
    PoolShape shape;
    bool halving;
  } cases[] = {
      {"the group network's", {28, 28, 8, 2, 2, 14, 14}, true},
      {"narrow rows", {6, 4, 3, 2, 2, 3, 2}, true},
      {"odd extents", {7, 9, 2, 2, 2, 3, 4}, false},
      // Twice as wide as its output, but one row more than twice as high.
      {"odd height only", {6, 7, 2, 2, 2, 3, 3}, false},
      {"stride 1", {6, 6, 2, 2, 1, 5, 5}, false},
      {"window 3", {6, 6, 2, 3, 2, 2, 2}, false},
  };
  for (const Tables& t : TABLES)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      const bool halving = c.halving && t.hasGroup;
      calls.clear();
      t.table.maxPoolForward(c.shape, nullptr, nullptr);
      EXPECT_EQ(calls, halving ? "halving forward;" : "general pool forward;");
      calls.clear();
      t.table.maxPoolBackward(c.shape, nullptr, nullptr, nullptr, nullptr);
      const std::string pool = "general pool backward;";
      EXPECT_EQ(calls, pool);
      // Without a fused kernel, the pooling's general backward pass, then
      // the rectifier's over all of the pooling's inputs.
      calls.clear();
      t.table.maxPoolReluBackward(c.shape, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      const int32_t inputs = c.shape.inX * c.shape.inY * c.shape.depth;
      EXPECT_EQ(calls, c.halving && t.hasFused
                           ? "halving backward with relu;"
                           : pool + "relu backward " + std::to_string(inputs) + ";");
    }
}

// The pooling's and rectifier's backward passes with the filter gradients:
// one kernel only where the group convolution's output is pooled two by two;
// elsewhere the pair of backward passes the pooling takes, then the filter
// gradients the convolution takes.
TEST(KernelChoice, OnlyTheGroupConvolutionPooledByHalvesTakesItsGradientFromThePooling) {
  const ConvolutionShape g = groupShape();
  const PoolShape halves{28, 28, 8, 2, 2, 14, 14};
  const struct {
    const char* name;
    ConvolutionShape conv;
    PoolShape pool;
    bool group, halving;
  } cases[] = {
      {"the group network's", g, halves, true, true},
      {"a pooling of stride 1", g, {28, 28, 8, 2, 1, 27, 27}, true, false},
      {"a halving pooling of another convolution",
       {32, 32, 3, 5, 1, 7, 28, 28},
       {28, 28, 7, 2, 2, 14, 14},
       false,
       true},
      {"a halving pooling of other extents", g, {6, 4, 3, 2, 2, 3, 2}, true, true},
  };
  for (const Tables& t : TABLES)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      Convolution conv(c.conv);
      const bool fused = c.group && c.halving && c.pool.inX == c.conv.outX &&
                         c.pool.inY == c.conv.outY && c.pool.depth == c.conv.filterCount;
      const int32_t inputs = c.pool.inX * c.pool.inY * c.pool.depth;
      const std::string pool = c.halving && t.hasFused ? "halving backward with relu;"
                                                       : "general pool backward;relu backward " +
                                                             std::to_string(inputs) + ";";
      const std::string filters = "general filter gradients;";
      calls.clear();
      t.table.maxPoolReluFilterGradients(c.conv, c.pool, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, conv.grads.data());
      EXPECT_EQ(calls,
                fused && t.hasFused ? "group filter gradients from the pooling;" : pool + filters);
    }
}

// Every general pass of the list, kernels and geometry kernels alike
// recording what they stand for: at a geometry that no rule claims (all sizes
// 0), each entry runs its own pass's kernel and nothing else, in a set
// without geometry kernels and in one with all of them. A pass added to the
// list is checked here as it is.
constexpr KernelSet recordingSet(bool withGeometryKernels) {
  KernelSet k;
#define NN_RECORDING_KERNEL(name, Kernel) k.name = [](auto...) { calls += #name ";"; };
  NN_KERNEL_PASSES(NN_RECORDING_KERNEL)
#undef NN_RECORDING_KERNEL
  if (withGeometryKernels) {
    k.denseBackwardUpdate = [](auto...) { calls += "fused;"; };
    k.groupConvolutionForward = [](auto...) { calls += "group;"; };
    k.groupConvolutionReluForward = [](auto...) { calls += "group;"; };
    k.halvingMaxPoolForward = [](auto...) { calls += "halving;"; };
    k.halvingMaxPoolReluBackward = [](auto...) { calls += "halving;"; };
  }
  return k;
}
constexpr KernelSet RECORDING_GENERAL = recordingSet(false);
constexpr KernelSet RECORDING_ALL = recordingSet(true);

// Calls a kernel with every argument zero: null pointers, zero counts, shapes
// of zero sizes.
template <class... Args>
std::string callWithZeros(void (*kernel)(Args...)) {
  calls.clear();
  kernel(std::remove_cvref_t<Args>{}...);
  return calls;
}

TEST(KernelChoice, EveryGeneralPassRunsItsOwnKernelWhereNoRuleClaimsTheGeometry) {
  for (const KernelTable& t :
       {buildKernelTable<RECORDING_GENERAL>(), buildKernelTable<RECORDING_ALL>()}) {
#define NN_EXPECT_OWN_KERNEL(name, Kernel) EXPECT_EQ(callWithZeros(t.name), #name ";");
    NN_KERNEL_PASSES(NN_EXPECT_OWN_KERNEL)
#undef NN_EXPECT_OWN_KERNEL
  }
}

}  // namespace
