// The tables of the fast variants. Each is compiled in its own file with its
// own instruction-set flags and exports nothing but its table, so no inline
// code compiled for one instruction set can end up in another. Each starts
// from the plain table and replaces the entries it has kernels for. A build
// defines only the tables of the variants it compiles (engine/CMakeLists.txt);
// engine/kernel_variant.cpp names the others nowhere.
#pragma once

#include "engine/kernel_table.h"

const KernelTable& portableKernels();
const KernelTable& sse2Kernels();      // x86 builds
const KernelTable& avx2Kernels();      // x86 builds
const KernelTable& wasmSimdKernels();  // web builds with WebAssembly SIMD
