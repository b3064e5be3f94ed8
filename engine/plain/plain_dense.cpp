// The dense layer's plain passes.
#include "engine/constants.h"
#include "engine/plain/plain_kernels.h"
#include "engine/sigmoid.h"

// input is (inX, inY, inZ), weights (inputs, outputs), sums and output (outputs).
// sums[n] = sum over inputs m of input[m] * weights[n][m], taken with input x
// outermost and depth innermost; that order fixes the rounding.
void plain::denseForward(const DenseShape& s, const float* input, const float* weights, float* sums,
                         float* output) {
  for (int32_t n = 0; n < s.outputs; ++n) {
    float sum = 0.0f;
    for (int32_t i = 0; i < s.inX; ++i)
      for (int32_t j = 0; j < s.inY; ++j)
        for (int32_t k = 0; k < s.inZ; ++k) {
          const int32_t m = (k * s.inY + j) * s.inX + i;
          sum = sum + input[m] * weights[n * s.inputs + m];
        }
    sums[n] = sum;
    output[n] = sigmoid(sum);
  }
}

// grad[n] = sigmoid'(sums[n]) * nextGradient[n]; inputGradient[m] sums
// weights[n][m] * grad[n] over n in order.
void plain::denseBackward(const DenseShape& s, const float* weights, const float* sums,
                          const float* /*output*/, const float* nextGradient,
                          GradientPair* gradients, float* inputGradient) {
  for (int32_t m = 0; m < s.inputs; ++m) inputGradient[m] = 0.0f;
  for (int32_t n = 0; n < s.outputs; ++n) {
    const float v = sigmoid(sums[n]);
    const float g = ((1.0f - v) * v) * nextGradient[n];
    gradients[n].grad = g;
    for (int32_t i = 0; i < s.inX; ++i)
      for (int32_t j = 0; j < s.inY; ++j)
        for (int32_t k = 0; k < s.inZ; ++k) {
          const int32_t m = (k * s.inY + j) * s.inX + i;
          inputGradient[m] = inputGradient[m] + weights[n * s.inputs + m] * g;
        }
  }
}

// Every weight of output n moves by its step, with the momentum kept per
// output: w = w - ((velocity * MOMENTUM + grad) * LEARNING_RATE * input[m] +
// w * DECAY_FACTOR); then velocity = velocity * MOMENTUM + grad.
void plain::denseUpdate(const DenseShape& s, const float* input, float* weights,
                        GradientPair* gradients) {
  for (int32_t n = 0; n < s.outputs; ++n) {
    const float g = gradients[n].grad;
    const float v = gradients[n].velocity;
    for (int32_t i = 0; i < s.inX; ++i)
      for (int32_t j = 0; j < s.inY; ++j)
        for (int32_t k = 0; k < s.inZ; ++k) {
          const int32_t m = (k * s.inY + j) * s.inX + i;
          float& w = weights[n * s.inputs + m];
          float t = v * MOMENTUM;
          t = t + g;
          t = t * LEARNING_RATE;
          t = t * input[m];
          const float u = w * DECAY_FACTOR;
          w = w - (t + u);
        }
    gradients[n].velocity = v * MOMENTUM + g;
  }
}
