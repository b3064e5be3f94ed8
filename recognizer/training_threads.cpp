/*
 * Settles how many training workers run and how much sample memory they may share. The setting's
 * text and the processor count give a thread count from 1 to MAX_TRAINING_THREADS, and
 * workersWithinMemory lowers a requested count until the largest groups fit the budget side by
 * side. Nothing is kept between calls.
 */
#include "recognizer/training_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "platform/process.h"

namespace {

constexpr uint64_t GIB = uint64_t{1} << 30;

}  // namespace

int32_t trainingThreadsFrom(const char* setting, int32_t processors, std::string& warning) {
  warning.clear();
  const int32_t fallback = std::clamp(processors, 1, MAX_TRAINING_THREADS);
  if (setting == nullptr || *setting == '\0') return fallback;
  const std::string text = setting;
  const std::string named = std::string(TRAINING_THREADS_VARIABLE) + "=" + text;
  // Digits only: no sign, no spaces, no other base; as the tool's options.
  const std::optional<uint64_t> number = wholeNumber(text);
  if (!number || *number == 0) {
    warning = named + " is not a whole number from 1 to " + std::to_string(MAX_TRAINING_THREADS) +
              "; using " + std::to_string(fallback);
    return fallback;
  }
  const uint64_t value = *number;
  // Compared as 64 bits, before the narrowing cast below: 4294967297 cast first would pass as 1.
  if (value > MAX_TRAINING_THREADS) {
    warning = named + " is more than the most, " + std::to_string(MAX_TRAINING_THREADS) +
              "; using " + std::to_string(MAX_TRAINING_THREADS);
    return MAX_TRAINING_THREADS;
  }
  return static_cast<int32_t>(value);
}

int32_t trainingThreadCount() {
  std::string warning;
  const int32_t count =
      trainingThreadsFrom(std::getenv(TRAINING_THREADS_VARIABLE), availableProcessors(), warning);
  if (!warning.empty()) std::fprintf(stderr, "%s%s\n", programPrefix().c_str(), warning.c_str());
  return count;
}

uint64_t trainingMemoryBudget() {
  if (sizeof(void*) == 4) return GIB;
  const uint64_t physical = physicalMemory();
  return physical == 0 ? GIB : physical / 2;
}

uint64_t samplesWithin(uint64_t budget) {
  return budget / SAMPLE_BYTES;
}

int32_t workersWithinMemory(int32_t requested, const GroupRecordCounts& counts, uint64_t budget) {
  const uint64_t most = samplesWithin(budget);
  std::vector<uint64_t> sizes;
  // A group too big alone holds none: its worker only counts its records.
  for (uint32_t c : counts) sizes.push_back(c <= most ? c : 0);
  std::sort(sizes.begin(), sizes.end(), std::greater<uint64_t>());
  // The workers hold different groups at once, at worst the largest ones.
  int32_t workers = 0;
  uint64_t held = 0;
  for (uint64_t size : sizes) {
    // Sizes run from large to small, so the first that does not fit ends the count. With room for
    // 14 samples, groups of 9, 4, 2 and 1 give 9 + 4 = 13, then 15 is too many: 2 workers. Groups
    // set to 0 come last and add workers without using room.
    if (workers >= requested || held + size > most) break;
    held += size;
    ++workers;
  }
  return std::max(workers, 1);
}
