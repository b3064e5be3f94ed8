#include "engine/kernel_table_builder.h"
#include "engine/plain/plain_kernels.h"

namespace {
// No kernels of one geometry: the general loops serve every layer.
constexpr KernelSet PLAIN_SET{};
}  // namespace

const KernelTable& plainKernels() {
  static const KernelTable table = buildKernelTable<PLAIN_SET>();
  return table;
}
