// The fast passes on four-lane vectors in standard C++.
#include "engine/fast/simd_portable.h"
// The kernels are templates over the vector type included above.
#include "engine/fast/table_builder.h"

namespace {
constexpr KernelSet portableKernelSet() {
  KernelSet k = fastKernelSet<PortableSimd>();
  // Splitting the gradient pairs lane by lane costs more than the plain
  // loop's scalar update saves.
  k.convolutionUpdate = plain::convolutionUpdate;
  return k;
}
constexpr KernelSet PORTABLE_SET = portableKernelSet();
}  // namespace

const KernelTable& portableKernels() {
  static const KernelTable table = buildKernelTable<PORTABLE_SET>();
  return table;
}
