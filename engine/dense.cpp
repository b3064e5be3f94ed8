#include "engine/dense.h"

#include "engine/random.h"

float sigmoid(float s) {
  const float e = static_cast<float>(exactExp(-static_cast<double>(s)));
  return 1.0f / (e + 1.0f);
}

DenseLayer::DenseLayer(VolumeSize inputSize, int32_t outputCount, RandomSource& random)
    : Layer(LayerKind::Dense, inputSize, {outputCount, 1, 1}),
      sums(static_cast<size_t>(outputCount), 0.0f),
      weights({elementCount(inputSize), outputCount, 1}),
      gradients(static_cast<size_t>(outputCount)) {
  const int32_t n = elementCount(inputSize);
  const float limit = DENSE_INIT_LIMIT / static_cast<float>(n);
  for (int32_t o = 0; o < outputCount; ++o)
    for (int32_t m = 0; m < n; ++m)
      weights[o * n + m] = (static_cast<float>(random.next()) * limit) / 32767.0f;
}

// sums[n] = sum over inputs of input[m] * weights[n][m], taken with input x
// outermost and depth innermost; that order fixes the rounding.
void forwardDense(DenseLayer& layer) {
  const VolumeView& in = layer.input;
  const int32_t N = layer.weights.x;
  for (int32_t n = 0; n < layer.output.x; ++n) {
    float sum = 0.0f;
    for (int32_t i = 0; i < in.x; ++i)
      for (int32_t j = 0; j < in.y; ++j)
        for (int32_t k = 0; k < in.z; ++k) {
          const int32_t m = (k * in.y + j) * in.x + i;
          sum = sum + in[m] * layer.weights[n * N + m];
        }
    layer.sums[n] = sum;
    layer.output[n] = sigmoid(sum);
  }
}

void backwardDense(DenseLayer& layer, const Volume& nextGradient) {
  const VolumeView& in = layer.input;
  const int32_t N = layer.weights.x;
  for (float& g : layer.inputGradient.data) g = 0.0f;
  for (int32_t n = 0; n < layer.output.x; ++n) {
    const float s = sigmoid(layer.sums[n]);
    const float g = ((1.0f - s) * s) * nextGradient[n];
    layer.gradients[n].grad = g;
    for (int32_t i = 0; i < in.x; ++i)
      for (int32_t j = 0; j < in.y; ++j)
        for (int32_t k = 0; k < in.z; ++k) {
          const int32_t m = (k * in.y + j) * in.x + i;
          layer.inputGradient[m] = layer.inputGradient[m] + layer.weights[n * N + m] * g;
        }
  }
}

void updateDense(DenseLayer& layer) {
  const VolumeView& in = layer.input;
  const int32_t N = layer.weights.x;
  for (int32_t n = 0; n < layer.output.x; ++n) {
    const float g = layer.gradients[n].grad;
    const float v = layer.gradients[n].velocity;
    for (int32_t i = 0; i < in.x; ++i)
      for (int32_t j = 0; j < in.y; ++j)
        for (int32_t k = 0; k < in.z; ++k) {
          const int32_t m = (k * in.y + j) * in.x + i;
          float& w = layer.weights[n * N + m];
          float t = v * MOMENTUM;
          t = t + g;
          t = t * LEARNING_RATE;
          t = t * in[m];
          const float u = w * DECAY_FACTOR;
          w = w - (t + u);
        }
    layer.gradients[n].velocity = v * MOMENTUM + g;
  }
}
