#include "engine/kernel_variant.h"

#include <atomic>
#include <iterator>

#include "engine/architecture.h"
#include "engine/fast/variant_tables.h"
#include "engine/plain/plain_kernels.h"

#if NN_X86
#include <cpuid.h>
#endif

namespace {

#if NN_X86
bool cpuHasSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & (1u << 26)) != 0;
}

// AVX2 needs the instructions and a system that saves the YMM registers
// across context switches (XCR0 bits 1 and 2, readable when OSXSAVE is set).
bool cpuHasAvx2() {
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

// Asked once: the answers do not change while the process runs.
bool runsSse2() {
  static const bool yes = cpuHasSse2();
  return yes;
}
bool runsAvx2() {
  static const bool yes = runsSse2() && cpuHasAvx2();
  return yes;
}
#else
bool runsSse2() {
  return false;
}
bool runsAvx2() {
  return false;
}
#endif

bool runsAlways() {
  return true;
}

// The tables this build compiles; a variant it leaves out has none, and
// never runs.
using TableOf = const KernelTable& (*)();
#if NN_X86
constexpr TableOf SSE2_TABLE = sse2Kernels;
constexpr TableOf AVX2_TABLE = avx2Kernels;
#else
constexpr TableOf SSE2_TABLE = nullptr;
constexpr TableOf AVX2_TABLE = nullptr;
#endif
#if defined(NN_WASM_SIMD)
constexpr TableOf WASM_SIMD_TABLE = wasmSimdKernels;
#else
constexpr TableOf WASM_SIMD_TABLE = nullptr;
#endif

// One line per variant: its name, whether this machine runs it, and its
// table. Plain first, then from slowest to fastest: the best variant is the
// last one that runs. Adding a variant is one line here, one in the enum and
// its table's file.
struct VariantEntry {
  KernelVariant variant;
  const char* name;
  bool (*runs)();
  TableOf table;
};

constexpr VariantEntry VARIANTS[] = {
    {KernelVariant::Plain, "plain", runsAlways, plainKernels},
    {KernelVariant::Portable, "portable", runsAlways, portableKernels},
    {KernelVariant::Sse2, "sse2", runsSse2, SSE2_TABLE},
    {KernelVariant::Avx2, "avx2", runsAvx2, AVX2_TABLE},
    {KernelVariant::WasmSimd, "wasm-simd", runsAlways, WASM_SIMD_TABLE},
};

constexpr bool listedInOrder() {
  for (size_t i = 0; i < std::size(VARIANTS); ++i)
    if (static_cast<size_t>(VARIANTS[i].variant) != i) return false;
  return true;
}
static_assert(listedInOrder(), "one line per variant, in the order of the enum");
static_assert(VARIANTS[0].variant == KernelVariant::Plain, "the reference comes first");

const VariantEntry& entryOf(KernelVariant variant) {
  return VARIANTS[static_cast<size_t>(variant)];
}

bool runs(const VariantEntry& entry) {
  return entry.table != nullptr && entry.runs();
}

// -1 until the first use or an explicit choice.
std::atomic<int> chosen{-1};

}  // namespace

std::vector<KernelVariant> allKernelVariants() {
  std::vector<KernelVariant> variants;
  for (const VariantEntry& entry : VARIANTS) variants.push_back(entry.variant);
  return variants;
}

bool isKernelVariantAvailable(KernelVariant variant) {
  return static_cast<size_t>(variant) < std::size(VARIANTS) && runs(entryOf(variant));
}

std::vector<KernelVariant> availableKernelVariants() {
  std::vector<KernelVariant> variants;
  for (const VariantEntry& entry : VARIANTS)
    if (runs(entry)) variants.push_back(entry.variant);
  return variants;
}

KernelVariant bestKernelVariant() {
  static const KernelVariant best = availableKernelVariants().back();
  return best;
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
  return static_cast<size_t>(variant) < std::size(VARIANTS) ? entryOf(variant).name : "unknown";
}

const KernelTable& activeKernels() {
  return entryOf(activeKernelVariant()).table();
}
