// The layer record: every layer kind begins with the common Layer fields. The
// group network names its four layers; the reference engine's general
// network reaches each layer's passes by a switch on `kind` (no virtual
// functions; engine/reference/dispatch.h).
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

struct Layer {
  LayerKind kind;
  Volume inputGradient;  // extents inputSize: d loss / d input
  VolumeView input;      // the volume last fed; replaced by every forward pass
  Volume output;

  // An empty layer: no extents, nothing to feed.
  explicit Layer(LayerKind k) : kind(k) {}
  Layer(LayerKind k, VolumeSize inputSize, VolumeSize outputSize)
      : kind(k), inputGradient(inputSize), input(inputSize), output(outputSize) {}
};
