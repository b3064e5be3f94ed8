// The fast passes on four-lane vectors in standard C++.
#include "engine/fast/simd_portable.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"

const KernelTable& portableKernels() {
  static const KernelTable table = makeKernelTable<PortableSimd>();
  return table;
}
