#include "engine/random.h"

namespace {
uint32_t state = 1;
uint64_t draws = 0;
}  // namespace

int32_t sharedRandom() {
  state = state * 214013u + 2531011u;
  ++draws;
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void restartSharedRandom() {
  state = 1;
  draws = 0;
}

uint64_t sharedRandomDrawCount() {
  return draws;
}
