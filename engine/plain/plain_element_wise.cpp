// The plain passes of the layers without weights: rectifier, max-pooling and
// dropout.
#include "engine/output_range.h"
#include "engine/plain/plain_kernels.h"
#include "engine/random.h"
#include "engine/rectifier.h"

namespace {
int32_t flat(int32_t i, int32_t j, int32_t k, int32_t x, int32_t y) {
  return (k * y + j) * x + i;
}
}  // namespace

// input and output have `count` elements: output = max(+0, input).
void plain::reluForward(const float* input, float* output, int32_t count) {
  for (int32_t e = 0; e < count; ++e) {
    const float v = input[e];
    output[e] = rectified(v);
  }
}

// `count` elements: the gradient passes where the input was not negative.
void plain::reluBackward(const float* input, const float* nextGradient, float* inputGradient,
                         int32_t count) {
  for (int32_t e = 0; e < count; ++e) inputGradient[e] = input[e] < 0.0f ? 0.0f : nextGradient[e];
}

// input is (inX, inY, depth), output (outX, outY, depth): each output is the
// largest value of its window, taken with i outer and j inner.
void plain::maxPoolForward(const PoolShape& s, const float* input, float* output) {
  for (int32_t x = 0; x < s.outX; ++x)
    for (int32_t y = 0; y < s.outY; ++y)
      for (int32_t z = 0; z < s.depth; ++z) {
        const int32_t ox = static_cast<uint16_t>(x) * s.stride;
        const int32_t oy = static_cast<uint16_t>(y) * s.stride;
        float m = -3.4028235e38f;
        for (int32_t i = 0; i < s.windowSize; ++i)
          for (int32_t j = 0; j < s.windowSize; ++j) {
            const float v = input[flat(ox + i, oy + j, z, s.inX, s.inY)];
            if (v > m) m = v;
          }
        output[flat(x, y, z, s.outX, s.outY)] = m;
      }
}

// Every input equal to the maximum of a window that holds it receives that
// window's whole gradient; ties are neither split nor given to one alone.
void plain::maxPoolBackward(const PoolShape& s, const float* input, const float* output,
                            const float* nextGradient, float* inputGradient) {
  const VolumeSize outputSize{s.outX, s.outY, s.depth};
  for (int32_t x = 0; x < s.inX; ++x)
    for (int32_t y = 0; y < s.inY; ++y) {
      const OutputRange r =
          outputRangeFor(x, y, static_cast<uint16_t>(s.stride), static_cast<uint16_t>(s.windowSize),
                         outputSize, s.depth - 1);
      for (int32_t z = 0; z < s.depth; ++z) {
        const float v = input[flat(x, y, z, s.inX, s.inY)];
        float sum = 0.0f;
        for (int32_t i = r.minX; i <= r.maxX; ++i)
          for (int32_t j = r.minY; j <= r.maxY; ++j) {
            const int32_t o = flat(i, j, z, s.outX, s.outY);
            const float e = v == output[o] ? 1.0f : 0.0f;
            sum = sum + e * nextGradient[o];
          }
        inputGradient[flat(x, y, z, s.inX, s.inY)] = sum;
      }
    }
}

// `count` elements, one draw each, in order: kept where keepProbability is at
// least the draw scaled to 0..1.
void plain::dropoutForward(const float* input, float* output, uint8_t* keepMask, int32_t count,
                           float keepProbability) {
  for (int32_t e = 0; e < count; ++e) {
    const float r = static_cast<float>(sharedRandom() % 32767) / 32767.0f;
    const bool keep = keepProbability >= r;
    keepMask[e] = keep ? 1 : 0;
    output[e] = keep ? input[e] : 0.0f;
  }
}

// `count` elements: the gradient passes where the element was kept.
void plain::dropoutBackward(const uint8_t* keepMask, const float* nextGradient,
                            float* inputGradient, int32_t count) {
  for (int32_t e = 0; e < count; ++e) inputGradient[e] = keepMask[e] != 0 ? nextGradient[e] : 0.0f;
}
