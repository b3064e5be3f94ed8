// The rectifier of one value, max(+0, v) as every kernel computes it: v
// unless 0 > v, then +0; so a -0 input stays -0 and a NaN stays a NaN.
#pragma once

#include <cstdint>
#include <cstring>

inline float rectified(float v) {
#if defined(__wasm__)
  // Clang 14's WebAssembly backend selects `0 > v ? +0 : v` as f32.max, which
  // makes a -0 input +0 (and it sees through the same choice made on the
  // bits). A test on the bits it cannot take for a maximum: 0 > v exactly
  // where the sign is set and v is neither -0 nor a NaN.
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits > 0x80000000u && bits <= 0xFF800000u ? 0.0f : v;
#else
  return 0.0f > v ? 0.0f : v;
#endif
}
