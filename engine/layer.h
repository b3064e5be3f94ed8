// The layer record: every layer kind begins with the common Layer fields, and
// every per-kind operation is a switch on `kind` (no virtual functions; the
// dispatch is in engine/dispatch.h).
#pragma once

#include <cstdint>
#include <vector>

// The group counts, for the files that take them from here.
#include "engine/constants.h"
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

  Layer(LayerKind k, VolumeSize inputSize, VolumeSize outputSize)
      : kind(k), inputGradient(inputSize), input(inputSize), output(outputSize) {}
};
