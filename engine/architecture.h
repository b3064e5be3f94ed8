// The instruction sets this build targets, decided here from what the
// compiler says about its target and nowhere else. Each setting is always
// defined, as 1 or 0, and is tested with #if:
//
//   NN_X86_64  x86-64 with GNU inline assembly: sixteen vector registers,
//              the SSE2 and AVX2 variants and their x86-64 assembly.
//   NN_I386    32-bit x86 with GNU inline assembly: eight vector registers,
//              the SSE2 and AVX2 variants and their 32-bit assembly.
//   NN_X86     either of the two: the processor is asked (cpuid) which of
//              the SSE2 and AVX2 variants it runs.
//
// The WebAssembly SIMD variant is a choice of the web build, not of the
// target: the build defines NN_WASM_SIMD for the whole engine when it
// compiles that variant (engine/CMakeLists.txt).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define NN_X86_64 1
#else
#define NN_X86_64 0
#endif

#if defined(__i386__) && defined(__GNUC__)
#define NN_I386 1
#else
#define NN_I386 0
#endif

#define NN_X86 (NN_X86_64 || NN_I386)
