// The fast passes on WebAssembly's 128-bit SIMD vectors (built with -msimd128,
// in the web build's SIMD variant only).
#include "engine/fast/simd_wasm.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"
#include "engine/fast/variant_tables.h"

namespace {
constexpr KernelSet WASM_SIMD_SET = fastKernelSet<WasmSimd>();
}  // namespace

const KernelTable& wasmSimdKernels() {
  static const KernelTable table = buildKernelTable<WASM_SIMD_SET>();
  return table;
}
