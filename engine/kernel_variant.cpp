#include "engine/kernel_variant.h"

#include <atomic>

#include "engine/fast/variant_tables.h"
#include "engine/fast/wasm_table.h"
#include "engine/plain/plain_kernels.h"

#if defined(NN_FAST_X86)
#include <cpuid.h>
#endif

namespace {

#if defined(NN_FAST_X86)
bool hasSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & (1u << 26)) != 0;
}

// AVX2 needs the instructions and a system that saves the YMM registers
// across context switches (XCR0 bits 1 and 2, readable when OSXSAVE is set).
bool hasAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  if (!osxsave || !avx) return false;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 0x6u) != 0x6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
}
#endif

struct Support {
  bool sse2 = false;
  bool avx2 = false;
};

const Support& support() {
  static const Support detected = [] {
    Support s;
#if defined(NN_FAST_X86)
    s.sse2 = hasSse2();
    s.avx2 = s.sse2 && hasAvx2();
#endif
    return s;
  }();
  return detected;
}

// -1 until the first use or an explicit choice.
std::atomic<int> chosen{-1};

}  // namespace

bool isKernelVariantAvailable(KernelVariant variant) {
  switch (variant) {
    case KernelVariant::Plain:
    case KernelVariant::Portable:
      return true;
    case KernelVariant::Sse2:
      return support().sse2;
    case KernelVariant::Avx2:
      return support().avx2;
    case KernelVariant::WasmSimd:
#if defined(NN_WASM_SIMD)
      return true;
#else
      return false;
#endif
  }
  return false;
}

std::vector<KernelVariant> availableKernelVariants() {
  std::vector<KernelVariant> variants;
  for (KernelVariant v : {KernelVariant::Plain, KernelVariant::Portable, KernelVariant::Sse2,
                          KernelVariant::Avx2, KernelVariant::WasmSimd})
    if (isKernelVariantAvailable(v)) variants.push_back(v);
  return variants;
}

KernelVariant bestKernelVariant() {
#if defined(NN_WASM_SIMD)
  return KernelVariant::WasmSimd;
#endif
  if (support().avx2) return KernelVariant::Avx2;
  if (support().sse2) return KernelVariant::Sse2;
  return KernelVariant::Portable;
}

bool setKernelVariant(KernelVariant variant) {
  if (!isKernelVariantAvailable(variant)) return false;
  chosen.store(static_cast<int>(variant), std::memory_order_relaxed);
  return true;
}

KernelVariant activeKernelVariant() {
  const int v = chosen.load(std::memory_order_relaxed);
  return v < 0 ? bestKernelVariant() : static_cast<KernelVariant>(v);
}

const char* kernelVariantName(KernelVariant variant) {
  switch (variant) {
    case KernelVariant::Plain:
      return "plain";
    case KernelVariant::Portable:
      return "portable";
    case KernelVariant::Sse2:
      return "sse2";
    case KernelVariant::Avx2:
      return "avx2";
    case KernelVariant::WasmSimd:
      return "wasm-simd";
  }
  return "unknown";
}

const KernelTable& activeKernels() {
  switch (activeKernelVariant()) {
    case KernelVariant::Plain:
      return plainKernels();
    case KernelVariant::Portable:
      return portableKernels();
#if defined(NN_FAST_X86)
    case KernelVariant::Sse2:
      return sse2Kernels();
    case KernelVariant::Avx2:
      return avx2Kernels();
#endif
#if defined(NN_WASM_SIMD)
    case KernelVariant::WasmSimd:
      return wasmSimdKernels();
#endif
    default:
      break;
  }
  return plainKernels();
}
