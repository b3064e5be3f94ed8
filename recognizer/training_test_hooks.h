// What tests steer in the training's start: thread starts that fail and the
// memory budget. Nothing in the program calls these.
#pragma once

#include <cstdint>

// From now on, the first `starts` training thread starts succeed and every
// later one throws std::system_error; -1: all succeed again.
void failTrainingThreadStartsAfter(int32_t starts);

// The memory budget the training uses instead of the machine's; 0: the
// machine's again.
void setTrainingMemoryBudget(uint64_t bytes);
