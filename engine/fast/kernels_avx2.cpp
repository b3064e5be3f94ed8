// The fast passes on 256-bit AVX2 vectors.
// Built with -mavx2 (and on 32-bit x86 -mstackrealign) for this file alone.
#include "engine/fast/simd_avx2.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/kernels.h"

const KernelTable& avx2Kernels() {
  static const KernelTable table = makeKernelTable<Avx2Simd>();
  return table;
}
