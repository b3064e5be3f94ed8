/*
 * Asks the system for its physical memory and for the processors this process may use, and starts
 * threads. The functions share no state, and a query that fails gives a fallback value: 0 for the
 * memory, 1 for the processors.
 */
#include "platform/threads.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/threading.h>
#endif
#endif

uint64_t physicalMemory() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
  return 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Both factors are widened first, since the product can exceed a 32-bit long.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
}

int32_t availableProcessors() {
  int32_t count = 0;
#ifdef _WIN32
  DWORD_PTR processMask = 0, systemMask = 0;
  // Each pass clears the lowest set bit, so the mask 1011 takes three passes and counts 3.
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
    for (; processMask != 0; processMask &= processMask - 1) ++count;
#elif defined(__EMSCRIPTEN__)
  // In a web page: the processors the browser reports, where the build has
  // threads at all.
#if defined(__EMSCRIPTEN_PTHREADS__)
  count = emscripten_num_logical_cores();
#endif
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  return std::max(count, 1);
}

std::thread startThread(std::function<void()> work) {
  return std::thread(std::move(work));
}
