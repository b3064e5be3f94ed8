// The official CIFAR-100 binary files and their conversion into our training
// file. An official record is the coarse label (superclass 0 to 19), the fine
// label (0 to 99, the classes numbered in alphabetical order of their names)
// and the same 3072 pixel bytes as ours; our second byte is instead the
// fine label's rank among the five of its superclass, in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t CIFAR_FINE_COUNT = 100;

// CIFAR-100's own names of its fine labels, in label order.
extern const char* const CIFAR_FINE_NAMES[CIFAR_FINE_COUNT];
// The superclass of each fine label.
extern const uint8_t CIFAR_FINE_TO_COARSE[CIFAR_FINE_COUNT];
// The rank of each fine label among the five of its superclass.
extern const uint8_t CIFAR_FINE_TO_CLASS_IN_GROUP[CIFAR_FINE_COUNT];

// Rewrites one official record in place into a training-file record, or
// refuses it as below; `index` numbers it in the error.
bool convertCifar100Record(uint8_t* record, size_t index, std::string& error);

// Rewrites official records in place into training-file records. Refuses
// (false, `error` set, bytes possibly half rewritten) an empty file, a length
// that is not a whole number of records, a coarse label of 20 or more, a fine
// label of 100 or more, and a coarse label that is not the fine label's.
bool convertCifar100Records(uint8_t* bytes, size_t length, std::string& error);

// Whether the bytes look like a training file already: whole records, every
// first byte a group (0 to 19) and every second byte 0 to 4 (a class within
// the group, where an official file has fine labels 0 to 99).
bool looksConverted(const uint8_t* bytes, size_t length);
