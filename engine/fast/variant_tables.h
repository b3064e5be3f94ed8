// The tables of the fast variants. Each is compiled in its own file with its
// own instruction-set flags and exports nothing but its table, so no inline
// code compiled for one instruction set can end up in another. Each starts
// from the plain table and replaces the entries it has kernels for.
#pragma once

#include "engine/kernel_table.h"

const KernelTable& portableKernels();
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define NN_FAST_X86 1
const KernelTable& sse2Kernels();
const KernelTable& avx2Kernels();
#endif
