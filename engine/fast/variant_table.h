// The kernel table of the active variant, or null for the plain passes.
#pragma once

#include "engine/fast/kernel_table.h"

const KernelTable* activeKernelTable();
