// The layers without weights of the group network: the rectifier and the
// max-pooling.
#pragma once

#include "engine/kernel_table.h"
#include "engine/layer.h"

struct ReluLayer : Layer {
  ReluLayer() : Layer(LayerKind::Relu) {}  // an empty layer
  explicit ReluLayer(VolumeSize inputSize);
};

struct MaxPoolLayer : Layer {
  uint16_t stride = 0;
  uint16_t windowSize = 0;
  MaxPoolLayer() : Layer(LayerKind::MaxPool) {}  // an empty layer
  MaxPoolLayer(uint16_t stride, uint16_t windowSize, VolumeSize inputSize);
};

// The kernels' shape of the pooling as it was last fed.
PoolShape shapeOf(const MaxPoolLayer& layer);

// Every pass runs the kernels of the table it is handed.
void forwardRelu(const KernelTable& kernels, ReluLayer& layer);
void backwardRelu(const KernelTable& kernels, ReluLayer& layer, const Volume& nextGradient);
void forwardMaxPool(const KernelTable& kernels, MaxPoolLayer& layer);
void backwardMaxPool(const KernelTable& kernels, MaxPoolLayer& layer, const Volume& nextGradient);
// backwardMaxPool, then backwardRelu on the gradient it gave, through the
// kernels' one entry for the pair (which runs them as one pass where it
// can). The pooling must have been fed the rectifier's output.
void backwardMaxPoolThenRelu(const KernelTable& kernels, ReluLayer& relu, MaxPoolLayer& pool,
                             const Volume& nextGradient);
