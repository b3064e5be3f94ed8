#include "engine/output_range.h"

#include <cmath>

// The window starting at output o covers inputs o * stride .. o * stride +
// side - 1; the bounds are found in single precision and rounded in double,
// then clamped to the output.
OutputRange outputRangeFor(int32_t x, int32_t y, uint16_t stride, uint16_t windowSide,
                           VolumeSize outputSize, int32_t maxZ) {
  const float S = static_cast<float>(stride);
  const float W = static_cast<float>(windowSide);
  auto low = [&](int32_t p, int32_t extent) {
    const float a = ((static_cast<float>(p) - W) + 1.0f) / S;
    if (a <= 0.0f) return 0;
    if (a >= static_cast<float>(extent - 1)) return extent - 1;
    return static_cast<int32_t>(std::ceil(static_cast<double>(a)));
  };
  auto high = [&](int32_t p, int32_t extent) {
    const float b = static_cast<float>(p) / S;
    if (b <= 0.0f) return 0;
    if (b >= static_cast<float>(extent - 1)) return extent - 1;
    return static_cast<int32_t>(std::floor(static_cast<double>(b)));
  };
  return {low(x, outputSize.x),  low(y, outputSize.y),  0,
          high(x, outputSize.x), high(y, outputSize.y), maxZ};
}
