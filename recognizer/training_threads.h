// How many threads train the group networks.
#pragma once

#include <cstdint>
#include <string>

// The environment variable that sets the count: a whole number from 1 up.
constexpr const char* TRAINING_THREADS_VARIABLE = "NN_TRAINING_THREADS";

// Most threads worth starting: one per group. A 32-bit build keeps fewer, so
// that every thread's sample set fits its address space many times over.
constexpr int32_t MAX_TRAINING_THREADS = sizeof(void*) == 4 ? 8 : 20;

// Processors the process may run on (its affinity mask), at least 1.
int32_t availableProcessors();

// The count from the variable's text (null when unset), else the processors
// available; always 1 to MAX_TRAINING_THREADS. A text that is not a whole
// number of at least 1 is passed over, and `warning` says so.
int32_t trainingThreadsFrom(const char* setting, int32_t processors, std::string& warning);

// The count for this process, from its environment and its processors; a
// passed-over setting gets one line on standard error.
int32_t trainingThreadCount();
