// Variant 0 of the kernel table: the plain loops, the reference that every
// faster variant matches bit for bit. Each pass takes its sums in the loop
// order given in its comment, one rounded operation at a time.
#pragma once

#include <type_traits>

#include "engine/kernel_table.h"

const KernelTable& plainKernels();

// One function per general pass, named as the pass and of its kernel's type
// (engine/kernel_table.h), defined in plain_convolution.cpp, plain_dense.cpp
// and plain_element_wise.cpp.
namespace plain {
#define NN_PLAIN_KERNEL(name, Kernel) std::remove_pointer_t<Kernel> name;
NN_KERNEL_PASSES(NN_PLAIN_KERNEL)
#undef NN_PLAIN_KERNEL
}  // namespace plain
