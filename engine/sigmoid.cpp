/*
 * Maps a sum to the range 0 to 1; zero gives 1 / (1 + 1) = 0.5.
 */
#include "engine/sigmoid.h"

float sigmoid(float s) {
  const float e = static_cast<float>(exactExp(-static_cast<double>(s)));
  return 1.0f / (e + 1.0f);
}
