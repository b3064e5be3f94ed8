// On 64-bit Windows a called function hands xmm6-xmm15 back to its caller as
// it found them (their low 128 bits). The kernels of the group network's
// first layer are inline assembly that uses all sixteen vector registers:
// each entry of every variant is called, through the kernel table as the
// engine calls it, with known values in those ten registers, which must be
// there when it returns. Built for 64-bit Windows only, where that is the rule.
#include <gtest/gtest.h>

#include "engine/architecture.h"

#if defined(_WIN64) && NN_X86_64

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/group_layout.h"
#include "engine/kernel_variant.h"
#include "engine/volume.h"

namespace {

constexpr int KEPT = 10;  // xmm6 .. xmm15
using KeptRegisters = std::array<std::array<uint8_t, 16>, KEPT>;

}  // namespace

// Calls call(context) with xmm6-xmm15 loaded from `before` and stores them
// into `after` once it returns; keeps the caller's own xmm6-xmm15, rbx, rsi
// and rdi. The stack: 32 bytes of shadow space for the call, then the
// caller's ten registers; 3 pushes and 208 bytes keep it 16-byte aligned at
// the call.
extern "C" void nnCallWithKeptRegisters(void (*call)(void*), void* context, const void* before,
                                        void* after);
// clang-format off
__asm__(
    ".text\n"
    ".globl nnCallWithKeptRegisters\n"
    ".def nnCallWithKeptRegisters; .scl 2; .type 32; .endef\n"
    "nnCallWithKeptRegisters:\n\t"
    "push %rbx\n\t"
    "push %rsi\n\t"
    "push %rdi\n\t"
    "sub $208, %rsp\n\t"
    "movups %xmm6, 32(%rsp)\n\t"   "movups %xmm7, 48(%rsp)\n\t"
    "movups %xmm8, 64(%rsp)\n\t"   "movups %xmm9, 80(%rsp)\n\t"
    "movups %xmm10, 96(%rsp)\n\t"  "movups %xmm11, 112(%rsp)\n\t"
    "movups %xmm12, 128(%rsp)\n\t" "movups %xmm13, 144(%rsp)\n\t"
    "movups %xmm14, 160(%rsp)\n\t" "movups %xmm15, 176(%rsp)\n\t"
    "mov %rcx, %rbx\n\t"
    "mov %r8, %rsi\n\t"
    "mov %r9, %rdi\n\t"
    "movups 0(%rsi), %xmm6\n\t"    "movups 16(%rsi), %xmm7\n\t"
    "movups 32(%rsi), %xmm8\n\t"   "movups 48(%rsi), %xmm9\n\t"
    "movups 64(%rsi), %xmm10\n\t"  "movups 80(%rsi), %xmm11\n\t"
    "movups 96(%rsi), %xmm12\n\t"  "movups 112(%rsi), %xmm13\n\t"
    "movups 128(%rsi), %xmm14\n\t" "movups 144(%rsi), %xmm15\n\t"
    "mov %rdx, %rcx\n\t"
    "call *%rbx\n\t"
    "movups %xmm6, 0(%rdi)\n\t"    "movups %xmm7, 16(%rdi)\n\t"
    "movups %xmm8, 32(%rdi)\n\t"   "movups %xmm9, 48(%rdi)\n\t"
    "movups %xmm10, 64(%rdi)\n\t"  "movups %xmm11, 80(%rdi)\n\t"
    "movups %xmm12, 96(%rdi)\n\t"  "movups %xmm13, 112(%rdi)\n\t"
    "movups %xmm14, 128(%rdi)\n\t" "movups %xmm15, 144(%rdi)\n\t"
    "movups 32(%rsp), %xmm6\n\t"   "movups 48(%rsp), %xmm7\n\t"
    "movups 64(%rsp), %xmm8\n\t"   "movups 80(%rsp), %xmm9\n\t"
    "movups 96(%rsp), %xmm10\n\t"  "movups 112(%rsp), %xmm11\n\t"
    "movups 128(%rsp), %xmm12\n\t" "movups 144(%rsp), %xmm13\n\t"
    "movups 160(%rsp), %xmm14\n\t" "movups 176(%rsp), %xmm15\n\t"
    "add $208, %rsp\n\t"
    "pop %rdi\n\t"
    "pop %rsi\n\t"
    "pop %rbx\n\t"
    "ret\n");
// clang-format on

namespace {

void runFunction(void* context) {
  (*static_cast<std::function<void()>*>(context))();
}

// The registers that `call` left otherwise than it found them, by name.
std::string changedRegisters(std::function<void()> call) {
  KeptRegisters before{}, after{};
  for (int r = 0; r < KEPT; ++r)
    for (int b = 0; b < 16; ++b) before[r][b] = static_cast<uint8_t>(0x35 + 17 * r + 3 * b);
  nnCallWithKeptRegisters(runFunction, &call, before.data(), after.data());
  std::string changed;
  for (int r = 0; r < KEPT; ++r)
    if (std::memcmp(before[r].data(), after[r].data(), 16) != 0)
      changed += " xmm" + std::to_string(6 + r);
  return changed;
}

TEST(KeptRegistersTest, TheCallerFindsItsValuesAfterAHelperThatKeepsThem) {
  EXPECT_EQ(changedRegisters([] {}), "");
}

TEST(KeptRegistersTest, EveryGroupConvolutionKernelKeepsXmm6ToXmm15) {
  using G = GroupLayout;
  const ConvolutionShape shape{G::IN_X,   G::IN_Y,    G::DEPTH, G::KERNEL,
                               G::STRIDE, G::FILTERS, G::OUT_X, G::OUT_Y};
  const PoolShape pool{G::OUT_X, G::OUT_Y, G::FILTERS, 2, 2, G::OUT_X / 2, G::OUT_Y / 2};
  std::vector<Volume> filters;
  std::vector<GradientVolume> grads;
  for (int32_t k = 0; k < G::FILTERS; ++k) {
    filters.emplace_back(VolumeSize{G::KERNEL, G::KERNEL, G::DEPTH});
    grads.emplace_back(VolumeSize{G::KERNEL, G::KERNEL, G::DEPTH});
    for (int32_t e = 0; e < filters.back().elementCount(); ++e)
      filters.back()[e] = 0.01f * static_cast<float>((e * 7 + k) % 13) - 0.06f;
  }
  Volume input(VolumeSize{G::IN_X, G::IN_Y, G::DEPTH});
  for (int32_t e = 0; e < input.elementCount(); ++e) input[e] = static_cast<float>(e % 17) / 17.0f;
  Volume output(VolumeSize{G::OUT_X, G::OUT_Y, G::FILTERS}), relu(output.size()),
      next(output.size()), inputGradient(input.size());
  Volume pooled(VolumeSize{pool.outX, pool.outY, G::FILTERS}), pooledNext(pooled.size());
  for (int32_t e = 0; e < next.elementCount(); ++e) next[e] = static_cast<float>(e % 5) - 2.0f;
  for (int32_t e = 0; e < pooledNext.elementCount(); ++e)
    pooledNext[e] = static_cast<float>(e % 3) - 1.0f;

  const KernelVariant chosen = activeKernelVariant();
  for (KernelVariant variant : availableKernelVariants()) {
    ASSERT_TRUE(setKernelVariant(variant));
    const KernelTable& t = activeKernels();
    SCOPED_TRACE(kernelVariantName(variant));
    EXPECT_EQ(changedRegisters([&] {
                t.convolutionForward(shape, input.data.data(), filters.data(), output.data.data());
              }),
              "")
        << "forward";
    EXPECT_EQ(changedRegisters([&] {
                t.convolutionReluForward(shape, input.data.data(), filters.data(),
                                         output.data.data(), relu.data.data());
              }),
              "")
        << "forward with the rectifier";
    t.maxPoolForward(pool, relu.data.data(), pooled.data.data());
    EXPECT_EQ(changedRegisters([&] {
                t.convolutionBackward(shape, input.data.data(), filters.data(), next.data.data(),
                                      inputGradient.data.data(), grads.data());
              }),
              "")
        << "backward";
    EXPECT_EQ(changedRegisters([&] {
                t.convolutionFilterGradients(shape, input.data.data(), next.data.data(),
                                             grads.data());
              }),
              "")
        << "filter gradients";
    EXPECT_EQ(changedRegisters([&] {
                t.maxPoolReluFilterGradients(shape, pool, input.data.data(), output.data.data(),
                                             relu.data.data(), pooled.data.data(),
                                             pooledNext.data.data(), grads.data());
              }),
              "")
        << "filter gradients through the pooling and the rectifier";
  }
  ASSERT_TRUE(setKernelVariant(chosen));
}

}  // namespace

#endif
