/*
 * Subtracts on a copy of the first volume, leaving both operands unchanged.
 */
#include "engine/volume.h"

#include <algorithm>

Volume volumeDifference(const Volume& a, const Volume& b) {
  assert(b.elementCount() <= a.elementCount());
  Volume result = a;
  const int32_t n = std::min(a.elementCount(), b.elementCount());
  for (int32_t e = 0; e < n; ++e) result[e] = result[e] - b[e];
  return result;
}
