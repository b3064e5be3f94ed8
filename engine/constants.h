// The engine's built-in numbers: the training constants of the two weighted
// layers, in single precision.
#pragma once

#include <cstdint>

constexpr float LEARNING_RATE = 0.01f;
constexpr float MOMENTUM = 0.6f;
constexpr float DECAY_FACTOR = 0.01f * 0.001f;  // 1.0000000656873453e-05
constexpr float DENSE_INIT_LIMIT = 2.19722f;
