// The table of the WebAssembly SIMD variant, in web builds made with it
// (NN_WASM_SIMD); kept apart from the other variants' tables.
#pragma once

#include "engine/kernel_table.h"

#if defined(NN_WASM_SIMD)
const KernelTable& wasmSimdKernels();
#endif
