// Volumes: three-dimensional arrays stored x fastest, then y, then z.
// Element (i, j, k) of a volume with extents (x, y, z) is data[(k * y + j) * x + i].
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/aligned_vector.h"

struct VolumeSize {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  friend bool operator==(const VolumeSize&, const VolumeSize&) = default;
};

inline int32_t elementCount(VolumeSize s) {
  assert(s.x >= 0 && s.y >= 0 && s.z >= 0);
  return s.x * s.y * s.z;
}

// An owning volume of T. Copying it copies every element into new storage;
// new elements are value-initialised (0 for numbers, {0, 0} for gradient
// pairs). The elements start on a 64-byte line.
template <class T>
struct BasicVolume {
  AlignedVector<T> data;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  BasicVolume() = default;
  explicit BasicVolume(VolumeSize s)
      : data(static_cast<size_t>(::elementCount(s))), x(s.x), y(s.y), z(s.z) {}

  VolumeSize size() const { return {x, y, z}; }
  int32_t elementCount() const { return x * y * z; }
  size_t index(int32_t i, int32_t j, int32_t k) const {
    assert(i >= 0 && i < x && j >= 0 && j < y && k >= 0 && k < z);
    return static_cast<size_t>((k * y + j) * x + i);
  }
  T& at(int32_t i, int32_t j, int32_t k) { return data[index(i, j, k)]; }
  const T& at(int32_t i, int32_t j, int32_t k) const { return data[index(i, j, k)]; }
  T& operator[](int32_t e) { return data[static_cast<size_t>(e)]; }
  const T& operator[](int32_t e) const { return data[static_cast<size_t>(e)]; }
};

struct GradientPair {
  float grad = 0.0f;      // gradient of the loss from the latest backward pass
  float velocity = 0.0f;  // momentum accumulator, carried from update to update
};

using Volume = BasicVolume<float>;
using GradientVolume = BasicVolume<GradientPair>;
using MaskVolume = BasicVolume<uint8_t>;  // 1 keep, 0 drop

// A non-owning, read-only reference to a Volume someone else owns.
struct VolumeView {
  const float* data = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  VolumeView() = default;
  explicit VolumeView(VolumeSize s) : x(s.x), y(s.y), z(s.z) {}
  VolumeView(const Volume& v) : data(v.data.data()), x(v.x), y(v.y), z(v.z) {}

  VolumeSize size() const { return {x, y, z}; }
  int32_t elementCount() const { return x * y * z; }
  float at(int32_t i, int32_t j, int32_t k) const {
    assert(i >= 0 && i < x && j >= 0 && j < y && k >= 0 && k < z);
    return data[(k * y + j) * x + i];
  }
  float operator[](int32_t e) const { return data[e]; }
};

// a - b element by element over b's elements; the result has a's extents and
// keeps a's values past b's element count. b must not hold more elements than a.
Volume volumeDifference(const Volume& a, const Volume& b);
