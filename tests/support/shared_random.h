// The shared random source back at the state of a fresh process, so that a
// test builds the very networks a fresh program would.
#pragma once

#include "engine/random.h"

inline void restartSharedRandom() {
  sharedRandomSource() = RandomSource{};
}
