// The picture decoder's memory, through functions of ours so that a refusal
// is known for what it is: the decoder does not always say so itself (its
// inflater gives up without a reason of its own).
#pragma once

#include <cstddef>

// Whether an allocation of the decoder failed on this thread since the last
// forgetPictureMemoryShortage().
bool pictureMemoryRanShort();
void forgetPictureMemoryShortage();

// Refuses, on this thread, every allocation of the decoder larger than
// `bytes` (0: none refused), as a machine with that little memory would.
void limitPictureAllocations(size_t bytes);

// What the decoder allocates and frees with: zeroed memory, so that a file
// it does not check to the end never hands on bytes that nothing wrote.
void* allocatePictureMemory(size_t size);
void* reallocatePictureMemory(void* pointer, size_t size);
