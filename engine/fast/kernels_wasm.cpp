// The fast passes on WebAssembly's 128-bit SIMD vectors (built with -msimd128,
// in the web build's SIMD variant only).
#include "engine/fast/simd_wasm.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"
#include "engine/fast/wasm_table.h"

const KernelTable& wasmSimdKernels() {
  static const KernelTable table = makeKernelTable<WasmSimd>();
  return table;
}
