#include "engine/convolution.h"

#include <cmath>

#include "engine/random.h"

namespace {
VolumeSize convolutionOutputSize(uint16_t stride, uint16_t kernelSize, int32_t filterCount,
                                 VolumeSize in) {
  return {(in.x - kernelSize) / stride + 1, (in.y - kernelSize) / stride + 1, filterCount};
}
}  // namespace

ConvolutionLayer::ConvolutionLayer(uint16_t stride_, uint16_t kernelSize_, int32_t filterCount,
                                   VolumeSize inputSize, RandomSource& random)
    : Layer(LayerKind::Convolution, inputSize,
            convolutionOutputSize(stride_, kernelSize_, filterCount, inputSize)),
      stride(stride_),
      kernelSize(kernelSize_) {
  const VolumeSize filterSize{kernelSize, kernelSize, inputSize.z};
  const float m = 1.0f / static_cast<float>(kernelSize * kernelSize * inputSize.z);
  filters.reserve(static_cast<size_t>(filterCount));
  for (int32_t k = 0; k < filterCount; ++k) {
    Volume filter(filterSize);
    for (int32_t x = 0; x < kernelSize; ++x)
      for (int32_t y = 0; y < kernelSize; ++y)
        for (int32_t z = 0; z < inputSize.z; ++z)
          filter.at(x, y, z) = (static_cast<float>(random.next()) * m) / 32767.0f;
    filters.push_back(std::move(filter));
  }
  filterGradients.assign(static_cast<size_t>(filterCount), GradientVolume(filterSize));
}

OutputRange outputRangeFor(int32_t x, int32_t y, uint16_t stride, uint16_t windowSide,
                           VolumeSize outputSize, int32_t maxZ) {
  const float S = static_cast<float>(stride);
  const float W = static_cast<float>(windowSide);
  auto low = [&](int32_t p, int32_t extent) {
    const float a = ((static_cast<float>(p) - W) + 1.0f) / S;
    if (a <= 0.0f) return 0;
    if (a >= static_cast<float>(extent - 1)) return extent - 1;
    return static_cast<int32_t>(std::ceil(static_cast<double>(a)));
  };
  auto high = [&](int32_t p, int32_t extent) {
    const float b = static_cast<float>(p) / S;
    if (b <= 0.0f) return 0;
    if (b >= static_cast<float>(extent - 1)) return extent - 1;
    return static_cast<int32_t>(std::floor(static_cast<double>(b)));
  };
  return {low(x, outputSize.x),  low(y, outputSize.y),  0,
          high(x, outputSize.x), high(y, outputSize.y), maxZ};
}

// output(x, y, k) = sum over the window of input * filter k, the terms taken
// with i outer, j, then depth innermost.
void forwardConvolution(ConvolutionLayer& layer) {
  const VolumeView& in = layer.input;
  Volume& out = layer.output;
  const int32_t filterCount = static_cast<int32_t>(layer.filters.size());
  for (int32_t k = 0; k < filterCount; ++k) {
    const Volume& filter = layer.filters[k];
    for (int32_t x = 0; x < out.x; ++x)
      for (int32_t y = 0; y < out.y; ++y) {
        const int32_t ox = static_cast<uint16_t>(x) * layer.stride;
        const int32_t oy = static_cast<uint16_t>(y) * layer.stride;
        float sum = 0.0f;
        for (int32_t i = 0; i < layer.kernelSize; ++i)
          for (int32_t j = 0; j < layer.kernelSize; ++j)
            for (int32_t z = 0; z < in.z; ++z)
              sum = sum + in.at(ox + i, oy + j, z) * filter.at(i, j, z);
        out.at(x, y, k) = sum;
      }
  }
}

void backwardConvolution(ConvolutionLayer& layer, const Volume& nextGradient) {
  const VolumeView& in = layer.input;
  const int32_t filterCount = static_cast<int32_t>(layer.filters.size());
  for (GradientVolume& gv : layer.filterGradients)
    for (GradientPair& p : gv.data) p.grad = 0.0f;
  for (int32_t x = 0; x < in.x; ++x)
    for (int32_t y = 0; y < in.y; ++y) {
      const OutputRange r = outputRangeFor(x, y, layer.stride, layer.kernelSize,
                                           layer.output.size(), filterCount - 1);
      for (int32_t z = 0; z < in.z; ++z) {
        const float value = in.at(x, y, z);
        float sum = 0.0f;
        for (int32_t i = r.minX; i <= r.maxX; ++i)
          for (int32_t j = r.minY; j <= r.maxY; ++j)
            for (int32_t k = r.minZ; k <= r.maxZ; ++k) {
              const float d = nextGradient.at(i, j, k);
              const int32_t fx = x - i * layer.stride;
              const int32_t fy = y - j * layer.stride;
              // Only geometries whose (extent - kernel) is not a multiple of the
              // stride reach outside the filter; such pairs are left out.
              if (fx >= layer.kernelSize || fy >= layer.kernelSize) continue;
              sum = sum + layer.filters[k].at(fx, fy, z) * d;
              float& grad = layer.filterGradients[k].at(fx, fy, z).grad;
              grad = grad + value * d;
            }
        layer.inputGradient.at(x, y, z) = sum;
      }
    }
}

void updateConvolution(ConvolutionLayer& layer) {
  for (size_t k = 0; k < layer.filters.size(); ++k) {
    Volume& filter = layer.filters[k];
    GradientVolume& gradients = layer.filterGradients[k];
    for (size_t e = 0; e < filter.data.size(); ++e) {
      float& w = filter.data[e];
      GradientPair& p = gradients.data[e];
      float t = p.velocity * MOMENTUM;
      t = t + p.grad;
      const float velocity = t;
      t = t * LEARNING_RATE;
      const float u = w * DECAY_FACTOR;
      w = w - (t + u);
      p.velocity = velocity;
    }
  }
}
