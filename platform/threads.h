// The machine's threads and memory as the system tells them: how many
// processors the process may run on, how much physical memory there is, and
// how a thread is started.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

// Whether this build can start threads at all (a web build without them
// cannot).
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool THREADS_IN_BUILD = false;
#else
constexpr bool THREADS_IN_BUILD = true;
#endif

// Processors the process may run on (its affinity mask), at least 1.
int32_t availableProcessors();

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t physicalMemory();

// Starts a thread running `work`; throws std::system_error when the system
// cannot start one.
std::thread startThread(std::function<void()> work);

// Starts a thread as startThread does (tests start theirs another way).
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;
