// Whether two copies of the engine's storage hold the same bits: the test of
// a network's state against another's, for the group network and the
// reference engine's networks alike.
#pragma once

#include <cstring>
#include <vector>

#include "engine/aligned_vector.h"
#include "engine/volume.h"

template <class T>
bool sameBits(const AlignedVector<T>& a, const AlignedVector<T>& b) {
  // An empty vector may hold no storage at all.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool sameVolume(const BasicVolume<T>& a, const BasicVolume<T>& b) {
  return a.size() == b.size() && sameBits(a.data, b.data);
}

template <class T>
bool sameVolumes(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!sameVolume(a[k], b[k])) return false;
  return true;
}
