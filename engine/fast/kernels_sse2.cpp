// The fast passes on 128-bit SSE2 vectors.
#include "engine/fast/simd_sse2.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"

const KernelTable& sse2Kernels() {
  static const KernelTable table = makeKernelTable<Sse2Simd>();
  return table;
}
