#include "recognizer/training_threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

int32_t availableProcessors() {
  int32_t count = 0;
#ifdef _WIN32
  DWORD_PTR processMask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
    for (; processMask != 0; processMask &= processMask - 1) ++count;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  return std::max(count, 1);
}

int32_t trainingThreadsFrom(const char* setting, int32_t processors, std::string& warning) {
  warning.clear();
  long count = processors;
  if (setting != nullptr) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && errno == 0 && value >= 1) {
      count = value;
    } else {
      warning = std::string(TRAINING_THREADS_VARIABLE) + "='" + setting +
                "' is not a whole number of at least 1; using " +
                std::to_string(std::clamp<long>(processors, 1, MAX_TRAINING_THREADS));
    }
  }
  return static_cast<int32_t>(std::clamp<long>(count, 1, MAX_TRAINING_THREADS));
}

int32_t trainingThreadCount() {
  std::string warning;
  const int32_t count =
      trainingThreadsFrom(std::getenv(TRAINING_THREADS_VARIABLE), availableProcessors(), warning);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  return count;
}
