// The fast passes on four-lane vectors in standard C++.
#include "engine/fast/simd_portable.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"

namespace {
constexpr KernelSet PORTABLE_SET = fastKernelSet<PortableSimd>();
}  // namespace

const KernelTable& portableKernels() {
  static const KernelTable table = buildKernelTable<PORTABLE_SET>();
  return table;
}
