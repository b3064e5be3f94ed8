// What the fast kernels share: block placement, the count-to-template
// helper, the build's register budget and the group convolution's weight
// orders.
//
// Include this only from a variant's own file (through table_builder.h):
// everything here has internal linkage.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/architecture.h"
#include "engine/group_layout.h"

namespace {

#if defined(__GNUC__) && !defined(__clang__)
#define NN_NO_SLP __attribute__((optimize("no-tree-slp-vectorize")))
#define NN_NO_PREDICTIVE_COMMONING __attribute__((optimize("no-predictive-commoning")))
#else
#define NN_NO_SLP
#define NN_NO_PREDICTIVE_COMMONING
#endif

// x86-64 has sixteen vector registers and 32-bit x86 eight: the blocks of
// sums are sized to fit.
constexpr bool X86_64 = NN_X86_64;

constexpr int32_t minOf(int32_t a, int32_t b) {
  return a < b ? a : b;
}
constexpr int32_t maxOf(int32_t a, int32_t b) {
  return a > b ? a : b;
}

// Start of vector block b over a row of `length` (>= W) floats: the last block
// is moved back to end at the row's end, so it overlaps its neighbour and
// recomputes some elements with the very same operations.
constexpr int32_t blockStart(int32_t b, int32_t w, int32_t length) {
  return minOf(b * w, length - w);
}

// Calls body(std::integral_constant<int32_t, count>{}) for a run-time count of
// 1 to MAX, so that the body is compiled once per count with its loops over
// the count unrolled.
template <int32_t MAX, class Body>
void withCount(int32_t count, Body&& body) {
  [&]<int32_t... I>(std::integer_sequence<int32_t, I...>) {
    (void)((count == I + 1 ? (body(std::integral_constant<int32_t, I + 1>{}), true) : false) ||
           ...);
  }
  (std::make_integer_sequence<int32_t, MAX>{});
}

// packed[t * FILTERS + k] = filter k's weight of term t = (i * KERNEL + j) *
// DEPTH + z: the order in which every output of the forward pass sums them.
void packTermWeights(const float* const* filters, float* packed) {
  using G = GroupLayout;
  for (int32_t i = 0, t = 0; i < G::KERNEL; ++i)
    for (int32_t j = 0; j < G::KERNEL; ++j)
      for (int32_t z = 0; z < G::DEPTH; ++z, ++t)
        for (int32_t k = 0; k < G::FILTERS; ++k)
          packed[t * G::FILTERS + k] = filters[k][(z * G::KERNEL + j) * G::KERNEL + i];
}

}  // namespace
