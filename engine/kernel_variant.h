// Choice of the kernels behind every layer pass, made here and nowhere else.
// Every variant gives the same bits as the plain loops; they differ only in
// speed. The best variant the processor and the system support is chosen on
// first use; tests and the bench command switch between them. Each variant's
// name, processor check and table are stated once, in one list
// (engine/kernel_variant.cpp), that every function here reads.
#pragma once

#include <vector>

#include "engine/kernel_table.h"

enum class KernelVariant {
  Plain,     // the reference loops (engine/plain/)
  Portable,  // reorganised loops in standard C++, for any processor
  Sse2,      // 128-bit vectors (every x86-64 processor, most 32-bit ones)
  Avx2,      // 256-bit vectors, where the processor has AVX2 and the system saves YMM state
  WasmSimd,  // WebAssembly's 128-bit vectors, in a web build made with them
};

// Every variant the list holds, also those this build leaves out or this
// machine cannot run: Plain first, then from slowest to fastest.
std::vector<KernelVariant> allKernelVariants();
// The variants this machine can run, in the same order: Plain first, fastest
// last.
std::vector<KernelVariant> availableKernelVariants();
bool isKernelVariantAvailable(KernelVariant variant);
KernelVariant bestKernelVariant();

// Selects the kernels for all later passes; refuses (returns false and keeps
// the current choice) a variant this machine cannot run. Call it before
// starting threads that train: the choice is shared by the whole process.
bool setKernelVariant(KernelVariant variant);
KernelVariant activeKernelVariant();

// The variant's name as the bench, the tests and the web page show it: one
// lower-case word, digits and hyphens allowed.
const char* kernelVariantName(KernelVariant variant);

// The kernels of the active variant; always a complete table.
const KernelTable& activeKernels();
