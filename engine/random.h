// The one random source of the process: the classic C-runtime linear
// congruential generator, so every platform draws the same sequence.
// It is never seeded; the program never restarts it.
#pragma once

#include <cstdint>

constexpr int32_t SHARED_RANDOM_MAX = 32767;

// Next number, 0 to 32767.
int32_t sharedRandom();

// Back to the state of a fresh process (tests only).
void restartSharedRandom();

// Number of draws since the start or the last restart (tests and tools).
uint64_t sharedRandomDrawCount();
