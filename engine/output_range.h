// The output range rule shared by the convolution's and max-pooling's
// backward passes.
#pragma once

#include <cstdint>

#include "engine/volume.h"

// Inclusive box of output indices; empty in a direction where min > max.
struct OutputRange {
  int32_t minX, minY, minZ, maxX, maxY, maxZ;
};

// The outputs whose window of side `windowSide` covers input point (x, y).
OutputRange outputRangeFor(int32_t x, int32_t y, uint16_t stride, uint16_t windowSide,
                           VolumeSize outputSize, int32_t maxZ);
