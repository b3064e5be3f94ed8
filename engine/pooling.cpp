#include "engine/pooling.h"

#include "engine/convolution.h"
#include "engine/random.h"

ReluLayer::ReluLayer(VolumeSize inputSize) : Layer(LayerKind::Relu, inputSize, inputSize) {}

namespace {
VolumeSize poolOutputSize(uint16_t stride, uint16_t windowSize, VolumeSize in) {
  return {(in.x - windowSize) / stride + 1, (in.y - windowSize) / stride + 1, in.z};
}
}  // namespace

MaxPoolLayer::MaxPoolLayer(uint16_t stride_, uint16_t windowSize_, VolumeSize inputSize)
    : Layer(LayerKind::MaxPool, inputSize, poolOutputSize(stride_, windowSize_, inputSize)),
      stride(stride_),
      windowSize(windowSize_) {}

DropoutLayer::DropoutLayer(VolumeSize inputSize, float keepProbability_)
    : Layer(LayerKind::Dropout, inputSize, inputSize),
      keepMask(inputSize),
      keepProbability(keepProbability_) {}

void forwardRelu(ReluLayer& layer) {
  const int32_t n = layer.input.elementCount();
  for (int32_t e = 0; e < n; ++e) {
    const float v = layer.input[e];
    layer.output[e] = 0.0f > v ? 0.0f : v;
  }
}

void backwardRelu(ReluLayer& layer, const Volume& nextGradient) {
  const int32_t n = layer.input.elementCount();
  for (int32_t e = 0; e < n; ++e)
    layer.inputGradient[e] = layer.input[e] < 0.0f ? 0.0f : nextGradient[e];
}

void forwardMaxPool(MaxPoolLayer& layer) {
  const VolumeView& in = layer.input;
  Volume& out = layer.output;
  for (int32_t x = 0; x < out.x; ++x)
    for (int32_t y = 0; y < out.y; ++y)
      for (int32_t z = 0; z < out.z; ++z) {
        const int32_t ox = static_cast<uint16_t>(x) * layer.stride;
        const int32_t oy = static_cast<uint16_t>(y) * layer.stride;
        float m = -3.4028235e38f;
        for (int32_t i = 0; i < layer.windowSize; ++i)
          for (int32_t j = 0; j < layer.windowSize; ++j) {
            const float v = in.at(ox + i, oy + j, z);
            if (v > m) m = v;
          }
        out.at(x, y, z) = m;
      }
}

// Every input equal to the maximum of a window that holds it receives that
// window's whole gradient; ties are neither split nor given to one alone.
void backwardMaxPool(MaxPoolLayer& layer, const Volume& nextGradient) {
  const VolumeView& in = layer.input;
  const Volume& out = layer.output;
  for (int32_t x = 0; x < in.x; ++x)
    for (int32_t y = 0; y < in.y; ++y) {
      const OutputRange r =
          outputRangeFor(x, y, layer.stride, layer.windowSize, out.size(), out.z - 1);
      for (int32_t z = 0; z < in.z; ++z) {
        const float v = in.at(x, y, z);
        float sum = 0.0f;
        for (int32_t i = r.minX; i <= r.maxX; ++i)
          for (int32_t j = r.minY; j <= r.maxY; ++j) {
            const float e = v == out.at(i, j, z) ? 1.0f : 0.0f;
            sum = sum + e * nextGradient.at(i, j, z);
          }
        layer.inputGradient.at(x, y, z) = sum;
      }
    }
}

void forwardDropout(DropoutLayer& layer) {
  const int32_t n = layer.input.elementCount();
  for (int32_t e = 0; e < n; ++e) {
    const float r = static_cast<float>(sharedRandom() % 32767) / 32767.0f;
    const bool keep = layer.keepProbability >= r;
    layer.keepMask[e] = keep ? 1 : 0;
    layer.output[e] = keep ? layer.input[e] : 0.0f;
  }
}

void backwardDropout(DropoutLayer& layer, const Volume& nextGradient) {
  const int32_t n = layer.input.elementCount();
  for (int32_t e = 0; e < n; ++e)
    layer.inputGradient[e] = layer.keepMask[e] != 0 ? nextGradient[e] : 0.0f;
}
