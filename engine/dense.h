// Dense layer: every input feeds each output through a weighted sum (no bias)
// and the logistic sigmoid. Momentum is kept per output, not per weight.
#pragma once

#include <cstdint>

#include "engine/aligned_vector.h"
#include "engine/kernel_table.h"
#include "engine/layer.h"
#include "engine/random.h"

struct DenseLayer : Layer {
  AlignedVector<float> sums;              // outputCount: weighted sums before the sigmoid
  Volume weights;                         // (N, outputCount, 1): weights[n * N + m]
  AlignedVector<GradientPair> gradients;  // outputCount: d loss / d sums[n], and velocity

  // An empty layer, without weights.
  DenseLayer() : Layer(LayerKind::Dense) {}
  // Takes N * outputCount draws, output by output, inputs in flat order.
  DenseLayer(VolumeSize inputSize, int32_t outputCount,
             RandomSource& random = sharedRandomSource());
};

// Every pass runs the kernels of the table it is handed.
void forwardDense(const KernelTable& kernels, DenseLayer& layer);  // input -> sums, output
void backwardDense(const KernelTable& kernels, DenseLayer& layer,
                   const Volume& nextGradient);                   // -> grad, inputGradient
void updateDense(const KernelTable& kernels, DenseLayer& layer);  // -> weights, velocity
// backwardDense, then updateDense, through the kernels' one entry for the
// two (which reads each weight once where it can).
void backwardDenseThenUpdate(const KernelTable& kernels, DenseLayer& layer,
                             const Volume& nextGradient);
