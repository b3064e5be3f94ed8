// The one convolution geometry with kernels of its own: the first layer of a
// group network. The kernels, their assembly and the group network's builder
// all take it from here.
#pragma once

#include <cstdint>

struct GroupConvolution {
  static constexpr int32_t IN_X = 32, IN_Y = 32, DEPTH = 3;  // the picture
  static constexpr int32_t KERNEL = 5, STRIDE = 1, FILTERS = 8;
  static constexpr int32_t OUT_X = IN_X - KERNEL + 1, OUT_Y = IN_Y - KERNEL + 1;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;            // outputs per filter
  static constexpr int32_t TERMS = KERNEL * KERNEL * DEPTH;  // terms per output
};
