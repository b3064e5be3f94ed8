/*
 * Runs a layer's forward, backward or update pass through the active kernel table, but only for
 * layers whose shape the kernels accept. Each entry point fetches the table, switches on the
 * layer's kind, checks the shape and hands raw pointers to a kernel. A return of false means that
 * no result was written, so the plain pass can still do the whole job; true means that the pass is
 * complete. The passes share state through the layer: forward leaves sums and outputs that
 * backward reads, and backward leaves gradients that update reads.
 */
#include "engine/fast/fast_passes.h"

#include <cmath>

#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/fast/variant_table.h"
#include "engine/pooling.h"

namespace {

// The sizes are fixed because the convolution kernels receive only pointers, with no dimensions.
// The output must hold one value per position of the kernel at stride 1: a kernel of 3 on 10
// points, for example, fits at 10 - 3 + 1 = 8 positions.
bool isFastConvolution(const ConvolutionLayer& layer) {
  const VolumeView& in = layer.input;
  return layer.stride == 1 && layer.kernelSize == FAST_CONV_KERNEL &&
         layer.filters.size() == static_cast<size_t>(FAST_CONV_FILTERS) &&
         in.x == FAST_CONV_INPUT_X && in.y == FAST_CONV_INPUT_Y && in.z == FAST_CONV_DEPTH &&
         layer.output.size() == VolumeSize{FAST_CONV_INPUT_X - FAST_CONV_KERNEL + 1,
                                           FAST_CONV_INPUT_Y - FAST_CONV_KERNEL + 1,
                                           FAST_CONV_FILTERS};
}

// The backward kernel multiplies weights by zeros where the plain loops skip
// terms at the borders; that adds nothing only while every weight is finite.
bool filtersAreFinite(const ConvolutionLayer& layer) {
  // Reads every weight on each call, stopping at the first infinity or NaN.
  for (const Volume& filter : layer.filters)
    for (float w : filter.data)
      if (!std::isfinite(w)) return false;
  return true;
}

// Output sizes are doubled rather than input sizes halved, so an odd input is refused: 5 points
// with an output of 2 fail, since 2 * 2 is 4.
bool isFastMaxPool(const MaxPoolLayer& layer) {
  const VolumeView& in = layer.input;
  return layer.stride == 2 && layer.windowSize == 2 && in.x == 2 * layer.output.x &&
         in.y == 2 * layer.output.y && in.z == layer.output.z;
}

// The passes keep one value per output on the stack.
constexpr int32_t MAX_FAST_DENSE_OUTPUTS = 16;

// The input volume is taken as one flat row: a 4 x 4 x 3 input needs weights.x == 48, with one row
// of weights per output.
bool isFastDense(const DenseLayer& layer) {
  return layer.input.elementCount() == layer.weights.x && layer.weights.y == layer.output.x &&
         layer.output.x <= MAX_FAST_DENSE_OUTPUTS;
}

struct FilterPointers {
  const float* filters[FAST_CONV_FILTERS];
  GradientPair* grads[FAST_CONV_FILTERS];
};

// Indexes FAST_CONV_FILTERS entries without a check, so call it only once isFastConvolution has
// accepted the layer.
FilterPointers filterPointers(ConvolutionLayer& layer) {
  FilterPointers p;
  for (int32_t k = 0; k < FAST_CONV_FILTERS; ++k) {
    p.filters[k] = layer.filters[k].data.data();
    p.grads[k] = layer.filterGradients[k].data.data();
  }
  return p;
}

}  // namespace

bool forwardLayerFast(Layer& layer) {
  const KernelTable* kernels = activeKernelTable();
  if (kernels == nullptr) return false;
  switch (layer.kind) {
    case LayerKind::Convolution: {
      auto& conv = static_cast<ConvolutionLayer&>(layer);
      if (!isFastConvolution(conv)) return false;
      const FilterPointers p = filterPointers(conv);
      kernels->convolutionForward(conv.input.data, p.filters, conv.output.data.data());
      return true;
    }
    case LayerKind::Dense: {
      auto& dense = static_cast<DenseLayer&>(layer);
      if (!isFastDense(dense)) return false;
      const VolumeView& in = dense.input;
      kernels->denseForward(in.data, in.x, in.y, in.z, dense.weights.data.data(), dense.output.x,
                            dense.sums.data());
      // The kernel delivers only the sums. They stay in the layer because the backward pass
      // derives the sigmoid's slope from them.
      for (int32_t n = 0; n < dense.output.x; ++n) dense.output[n] = sigmoid(dense.sums[n]);
      return true;
    }
    // Element-wise, so any shape will do and only the count is passed.
    case LayerKind::Relu:
      kernels->reluForward(layer.input.data, layer.output.data.data(), layer.input.elementCount());
      return true;
    case LayerKind::MaxPool: {
      auto& pool = static_cast<MaxPoolLayer&>(layer);
      if (!isFastMaxPool(pool)) return false;
      kernels->maxPoolForward(pool.input.data, pool.output.data.data(), pool.output.x,
                              pool.output.y, pool.output.z);
      return true;
    }
    default:
      return false;
  }
}

// Fills the outputs of both layers with one kernel call. It also sets both input views, which the
// backward passes read later.
bool forwardConvolutionReluFast(Layer& conv, Layer& relu, const Volume& fed) {
  if (conv.kind != LayerKind::Convolution || relu.kind != LayerKind::Relu) return false;
  const KernelTable* kernels = activeKernelTable();
  if (kernels == nullptr) return false;
  auto& layer = static_cast<ConvolutionLayer&>(conv);
  // The input gradient has the shape of the input the layer expects, so fed can be checked before
  // conv.input refers to it.
  if (fed.size() != conv.inputGradient.size() || relu.inputGradient.size() != conv.output.size() ||
      relu.output.size() != conv.output.size())
    return false;
  // isFastConvolution looks at layer.input, so the new view must be in place before the test. On
  // refusal the old one is put back, leaving the layer as it was.
  const VolumeView previousInput = conv.input;
  conv.input = VolumeView(fed);
  if (!isFastConvolution(layer)) {
    conv.input = previousInput;
    return false;
  }
  relu.input = VolumeView(conv.output);
  const FilterPointers p = filterPointers(layer);
  kernels->convolutionReluForward(conv.input.data, p.filters, conv.output.data.data(),
                                  relu.output.data.data());
  return true;
}

bool backwardLayerFast(Layer& layer, const Volume& nextGradient) {
  const KernelTable* kernels = activeKernelTable();
  if (kernels == nullptr) return false;
  switch (layer.kind) {
    case LayerKind::Convolution: {
      auto& conv = static_cast<ConvolutionLayer&>(layer);
      // The shape test comes first, so the scan over the weights is spent only on layers that
      // could take the kernel.
      if (!isFastConvolution(conv) || !filtersAreFinite(conv)) return false;
      const FilterPointers p = filterPointers(conv);
      kernels->convolutionBackward(conv.input.data, p.filters, nextGradient.data.data(),
                                   conv.inputGradient.data.data(), p.grads);
      return true;
    }
    case LayerKind::Dense: {
      auto& dense = static_cast<DenseLayer&>(layer);
      if (!isFastDense(dense)) return false;
      // The slope of the sigmoid is (1 - s) * s: with s = 0.8 and a next gradient of 0.5, grad is
      // 0.16 * 0.5 = 0.08. Velocity is left alone here; it moves in the update.
      for (int32_t n = 0; n < dense.output.x; ++n) {
        const float s = sigmoid(dense.sums[n]);
        dense.gradients[n].grad = ((1.0f - s) * s) * nextGradient[n];
      }
      // The kernel wants the gradients as adjacent floats, whereas the layer stores each beside
      // its velocity. The limit in isFastDense keeps the count within this array.
      float g[MAX_FAST_DENSE_OUTPUTS];
      for (int32_t n = 0; n < dense.output.x; ++n) g[n] = dense.gradients[n].grad;
      kernels->denseBackward(dense.weights.data.data(), dense.weights.x, dense.output.x, g,
                             dense.inputGradient.data.data());
      return true;
    }
    case LayerKind::Relu:
      kernels->reluBackward(layer.input.data, nextGradient.data.data(),
                            layer.inputGradient.data.data(), layer.input.elementCount());
      return true;
    case LayerKind::MaxPool: {
      auto& pool = static_cast<MaxPoolLayer&>(layer);
      if (!isFastMaxPool(pool)) return false;
      kernels->maxPoolBackward(pool.input.data, pool.output.data.data(), nextGradient.data.data(),
                               pool.inputGradient.data.data(), pool.output.x, pool.output.y,
                               pool.output.z);
      return true;
    }
    default:
      return false;
  }
}

bool updateLayerFast(Layer& layer) {
  const KernelTable* kernels = activeKernelTable();
  if (kernels == nullptr) return false;
  switch (layer.kind) {
    // The convolution update is an element-wise loop that the compiler
    // handles as well in the plain pass, which therefore runs.
    case LayerKind::Dense: {
      auto& dense = static_cast<DenseLayer&>(layer);
      if (!isFastDense(dense)) return false;
      // Steps are computed from the old velocity, and the stored velocity moves on only after the
      // weights are updated. Advancing it first would apply the momentum and the gradient twice in
      // the step.
      float step[MAX_FAST_DENSE_OUTPUTS];
      for (int32_t n = 0; n < dense.output.x; ++n) {
        float t = dense.gradients[n].velocity * MOMENTUM;
        t = t + dense.gradients[n].grad;
        step[n] = t * LEARNING_RATE;
      }
      kernels->denseUpdate(dense.input.data, dense.weights.data.data(), dense.weights.x,
                           dense.output.x, step);
      for (int32_t n = 0; n < dense.output.x; ++n)
        dense.gradients[n].velocity =
            dense.gradients[n].velocity * MOMENTUM + dense.gradients[n].grad;
      return true;
    }
    default:
      return false;
  }
}
