// The dropout layer of the general network: each pass keeps an element where
// its draw from the shared random source is at most the keep probability.
#pragma once

#include "engine/kernel_table.h"
#include "engine/layer.h"

struct DropoutLayer : Layer {
  MaskVolume keepMask;    // 1 where the latest forward pass kept the element
  float keepProbability;  // keep an element when this is at least its draw
  DropoutLayer(VolumeSize inputSize, float keepProbability);
};

void forwardDropout(const KernelTable& kernels, DropoutLayer& layer);  // n draws per pass
void backwardDropout(const KernelTable& kernels, DropoutLayer& layer, const Volume& nextGradient);
