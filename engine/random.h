// The one random source of the process: the classic C-runtime linear
// congruential generator, so every platform draws the same sequence.
// It is never seeded; the program never restarts it.
#pragma once

#include <cstdint>

constexpr int32_t SHARED_RANDOM_MAX = 32767;

// A generator of that kind: its state and how many numbers it has given.
// Copies of the shared source draw ahead of it on other threads; two sources
// that compare equal give the same numbers from here on.
struct RandomSource {
  uint32_t state = 1;
  uint64_t draws = 0;

  // Next number, 0 to 32767.
  int32_t next();
  // Moves on as `count` draws would.
  void skip(uint64_t count);

  bool operator==(const RandomSource&) const = default;
};

// The process's one source. Only the window thread (or a tool's main thread)
// draws from it.
RandomSource& sharedRandomSource();

// Next number of the shared source, 0 to 32767.
int32_t sharedRandom();

// Number of draws since the start, or since a test put the source back at
// its start (tests and tools).
uint64_t sharedRandomDrawCount();
