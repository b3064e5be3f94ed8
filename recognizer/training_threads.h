// How many threads train the group networks and how much memory their
// samples may take (the machine's own threads and memory: platform/threads.h).
#pragma once

#include <cstdint>
#include <string>

#include "dataset/training_file.h"
#include "platform/threads.h"

// The environment variable that sets the count: a whole number from 1 up.
constexpr const char* TRAINING_THREADS_VARIABLE = "NN_TRAINING_THREADS";

// Most threads worth starting: one per group. A 32-bit build keeps fewer, so
// that every thread's sample set fits its address space many times over.
constexpr int32_t MAX_TRAINING_THREADS = sizeof(void*) == 4 ? 8 : 20;

// Whether this build can start training threads at all.
constexpr bool TRAINING_THREADS_IN_BUILD = THREADS_IN_BUILD;

// The count from the variable's text (null or empty when unset), else the
// processors available; always 1 to MAX_TRAINING_THREADS. A whole number
// above the limit is capped and a text that is not a whole number from 1 up
// is passed over; `warning` says either.
int32_t trainingThreadsFrom(const char* setting, int32_t processors, std::string& warning);

// The count for this process, from its environment and its processors; a
// capped or passed-over setting gets one line on standard error.
int32_t trainingThreadCount();

// What one sample of the training file takes in memory: its image as floats
// (four bytes for every byte of the record) and its target, with the
// bookkeeping of both.
constexpr uint64_t SAMPLE_BYTES = uint64_t{4} * RECORD_SIZE + sizeof(TrainingSample) + 64;

// The bytes the samples of all training workers may take together: 1 GiB in
// a 32-bit build, half of the physical memory otherwise (1 GiB where that is
// not known).
uint64_t trainingMemoryBudget();

// What the training takes of the machine: its memory budget and how its
// threads start; the machine's own unless a test sets others.
struct TrainingMachine {
  uint64_t memoryBudget = trainingMemoryBudget();
  ThreadStarter startThread = ::startThread;
};

// The most samples one group may hold within `budget`; a group with more is
// not trained (it ends as a group without records would).
uint64_t samplesWithin(uint64_t budget);

// The workers to start for files with these records per group: `requested`
// at most and 1 at least, and no more than keep the samples of that many of
// the largest groups within `budget` together (a group that does not fit
// alone holds none).
int32_t workersWithinMemory(int32_t requested, const GroupRecordCounts& counts, uint64_t budget);
