/*
 * Steps the generator and keeps the process's shared instance.
 */
#include "engine/random.h"

int32_t RandomSource::next() {
  // Unsigned arithmetic wraps modulo 2^32; from state 1 it gives 2745024, whose upper bits yield
  // 41.
  state = state * 214013u + 2531011u;
  ++draws;
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void RandomSource::skip(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) next();
}

RandomSource& sharedRandomSource() {
  static RandomSource source;
  return source;
}

int32_t sharedRandom() {
  return sharedRandomSource().next();
}

uint64_t sharedRandomDrawCount() {
  return sharedRandomSource().draws;
}
