// The convolution's plain passes.
#include "engine/constants.h"
#include "engine/output_range.h"
#include "engine/plain/plain_kernels.h"

namespace {
// Flat index of element (i, j, k) in a volume of extents (x, y, *).
int32_t flat(int32_t i, int32_t j, int32_t k, int32_t x, int32_t y) {
  return (k * y + j) * x + i;
}
}  // namespace

// input is (inX, inY, depth), filter k is (K, K, depth), output is (outX, outY, filterCount).
// output(x, y, k) = sum over the window of input * filter k, the terms taken
// with i outer, j, then depth innermost.
void plain::convolutionForward(const ConvolutionShape& s, const float* input, const Volume* filters,
                               float* output) {
  const int32_t K = s.kernelSize;
  for (int32_t k = 0; k < s.filterCount; ++k) {
    const float* filter = filters[k].data.data();
    for (int32_t x = 0; x < s.outX; ++x)
      for (int32_t y = 0; y < s.outY; ++y) {
        const int32_t ox = static_cast<uint16_t>(x) * s.stride;
        const int32_t oy = static_cast<uint16_t>(y) * s.stride;
        float sum = 0.0f;
        for (int32_t i = 0; i < K; ++i)
          for (int32_t j = 0; j < K; ++j)
            for (int32_t z = 0; z < s.depth; ++z)
              sum =
                  sum + input[flat(ox + i, oy + j, z, s.inX, s.inY)] * filter[flat(i, j, z, K, K)];
        output[flat(x, y, k, s.outX, s.outY)] = sum;
      }
  }
}

// nextGradient is (outX, outY, filterCount); inputGradient is the input's extents.
// Input point (x, y, z), x outer: its gradient sums filter * d over the
// outputs that read it (i outer, j, then filter k innermost), and each of
// those terms also adds input * d to the filter weight's grad.
void plain::convolutionBackward(const ConvolutionShape& s, const float* input,
                                const Volume* filters, const float* nextGradient,
                                float* inputGradient, GradientVolume* filterGradients) {
  const int32_t K = s.kernelSize;
  for (int32_t k = 0; k < s.filterCount; ++k)
    for (GradientPair& p : filterGradients[k].data) p.grad = 0.0f;
  const VolumeSize outputSize{s.outX, s.outY, s.filterCount};
  for (int32_t x = 0; x < s.inX; ++x)
    for (int32_t y = 0; y < s.inY; ++y) {
      const OutputRange r = outputRangeFor(x, y, static_cast<uint16_t>(s.stride),
                                           static_cast<uint16_t>(K), outputSize, s.filterCount - 1);
      for (int32_t z = 0; z < s.depth; ++z) {
        const float value = input[flat(x, y, z, s.inX, s.inY)];
        float sum = 0.0f;
        for (int32_t i = r.minX; i <= r.maxX; ++i)
          for (int32_t j = r.minY; j <= r.maxY; ++j)
            for (int32_t k = r.minZ; k <= r.maxZ; ++k) {
              const float d = nextGradient[flat(i, j, k, s.outX, s.outY)];
              const int32_t fx = x - i * s.stride;
              const int32_t fy = y - j * s.stride;
              // Only geometries whose (extent - kernel) is not a multiple of the
              // stride reach outside the filter; such pairs are left out.
              if (fx >= K || fy >= K) continue;
              const int32_t w = flat(fx, fy, z, K, K);
              sum = sum + filters[k].data[w] * d;
              float& grad = filterGradients[k].data[w].grad;
              grad = grad + value * d;
            }
        inputGradient[flat(x, y, z, s.inX, s.inY)] = sum;
      }
    }
}

// nextGradient is (outX, outY, filterCount).
// The filter gradients of the backward pass alone. That pass visits the input
// points x outer, then y, and each point meets weight (fx, fy, z) of filter k
// through at most one output (i, j): so each grad sums input(i * stride + fx,
// j * stride + fy, z) * d(i, j, k) over every output, i outer and j inner.
void plain::convolutionFilterGradients(const ConvolutionShape& s, const float* input,
                                       const float* nextGradient, GradientVolume* filterGradients) {
  const int32_t K = s.kernelSize;
  for (int32_t k = 0; k < s.filterCount; ++k)
    for (int32_t fx = 0; fx < K; ++fx)
      for (int32_t fy = 0; fy < K; ++fy)
        for (int32_t z = 0; z < s.depth; ++z) {
          float grad = 0.0f;
          for (int32_t i = 0; i < s.outX; ++i)
            for (int32_t j = 0; j < s.outY; ++j)
              grad = grad + input[flat(i * s.stride + fx, j * s.stride + fy, z, s.inX, s.inY)] *
                                nextGradient[flat(i, j, k, s.outX, s.outY)];
          filterGradients[k].data[flat(fx, fy, z, K, K)].grad = grad;
        }
}

// weights and gradients: one filter's `count` elements.
// velocity = velocity * MOMENTUM + grad; w = w - (velocity * LEARNING_RATE + w * DECAY_FACTOR).
void plain::convolutionUpdate(float* weights, GradientPair* gradients, int32_t count) {
  for (int32_t e = 0; e < count; ++e) {
    float& w = weights[e];
    GradientPair& p = gradients[e];
    float t = p.velocity * MOMENTUM;
    t = t + p.grad;
    const float velocity = t;
    t = t * LEARNING_RATE;
    const float u = w * DECAY_FACTOR;
    w = w - (t + u);
    p.velocity = velocity;
  }
}
