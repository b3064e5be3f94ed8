// The layout of every group's network, stated once: a convolution of the
// picture (stride 1, 5 x 5, 8 filters), a rectifier of its output, a
// max-pooling (2 x 2 windows, stride 2) and a dense layer with one output
// per class of the group. The group network, the kernels made for its first
// layer, their assembly and the bench all take it from here.
#pragma once

#include <cstdint>

#include "engine/volume.h"

struct GroupLayout {
  static constexpr int32_t IN_X = 32, IN_Y = 32, DEPTH = 3;  // the picture
  static constexpr int32_t KERNEL = 5, STRIDE = 1, FILTERS = 8;
  static constexpr int32_t OUT_X = (IN_X - KERNEL) / STRIDE + 1;
  static constexpr int32_t OUT_Y = (IN_Y - KERNEL) / STRIDE + 1;
  static constexpr int32_t PLANE = OUT_X * OUT_Y;            // outputs per filter
  static constexpr int32_t TERMS = KERNEL * KERNEL * DEPTH;  // terms per output
  static constexpr int32_t POOL_WINDOW = 2, POOL_STRIDE = 2;
  static constexpr int32_t POOLED_X = (OUT_X - POOL_WINDOW) / POOL_STRIDE + 1;
  static constexpr int32_t POOLED_Y = (OUT_Y - POOL_WINDOW) / POOL_STRIDE + 1;
  static constexpr int32_t CLASSES = 5;  // the dense layer's outputs

  static constexpr VolumeSize PICTURE{IN_X, IN_Y, DEPTH};
};

// The classes of one group, as the training records number them (0 to 4).
constexpr int32_t CLASSES_PER_GROUP = GroupLayout::CLASSES;
