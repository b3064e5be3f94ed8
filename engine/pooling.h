// The layers without weights: rectifier, max-pooling and dropout.
#pragma once

#include "engine/kernel_table.h"
#include "engine/layer.h"

struct ReluLayer : Layer {
  explicit ReluLayer(VolumeSize inputSize);
};

struct MaxPoolLayer : Layer {
  uint16_t stride;
  uint16_t windowSize;
  MaxPoolLayer(uint16_t stride, uint16_t windowSize, VolumeSize inputSize);
};

struct DropoutLayer : Layer {
  MaskVolume keepMask;    // 1 where the latest forward pass kept the element
  float keepProbability;  // keep an element when this is at least its draw
  DropoutLayer(VolumeSize inputSize, float keepProbability);
};

// The kernels' shape of the pooling as it was last fed.
PoolShape shapeOf(const MaxPoolLayer& layer);

void forwardRelu(ReluLayer& layer);
void backwardRelu(ReluLayer& layer, const Volume& nextGradient);
void forwardMaxPool(MaxPoolLayer& layer);
void backwardMaxPool(MaxPoolLayer& layer, const Volume& nextGradient);
// backwardMaxPool, then backwardRelu on the gradient it gave, through the
// kernels' one entry for the pair (which runs them as one pass where it
// can). The pooling must have been fed the rectifier's output.
void backwardMaxPoolThenRelu(ReluLayer& relu, MaxPoolLayer& pool, const Volume& nextGradient);
void forwardDropout(DropoutLayer& layer);  // n draws per pass, training or not
void backwardDropout(DropoutLayer& layer, const Volume& nextGradient);
