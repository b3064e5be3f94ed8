// The layer record: every layer kind begins with the common Layer fields, and
// every per-kind operation is a switch on `kind` (no virtual functions).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/volume.h"

enum class LayerKind : int32_t {
  Convolution = 0,
  Dense = 1,
  Relu = 2,
  MaxPool = 3,
  Dropout = 4,
};

constexpr int32_t GROUP_COUNT = 20;
constexpr int32_t CLASSES_PER_GROUP = 5;

// Training constants of the two weighted layers, single precision.
constexpr float LEARNING_RATE = 0.01f;
constexpr float MOMENTUM = 0.6f;
constexpr float DECAY_FACTOR = 0.01f * 0.001f;  // 1.0000000656873453e-05
constexpr float DENSE_INIT_LIMIT = 2.19722f;

struct Layer {
  LayerKind kind;
  Volume inputGradient;  // extents inputSize: d loss / d input
  VolumeView input;      // the volume last fed; replaced by every forward pass
  Volume output;

  Layer(LayerKind k, VolumeSize inputSize, VolumeSize outputSize)
      : kind(k), inputGradient(inputSize), input(inputSize), output(outputSize) {}
};

// Dispatch. A kind outside 0..4 does nothing at all.
void forwardLayer(Layer& layer, const Volume& fed);
void backwardLayer(Layer& layer, const Volume& nextGradient);
void updateLayer(Layer& layer);
