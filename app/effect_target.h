// The stages' inner loops are plain C++ that the compiler vectorises.
// EFFECT_VECTOR_LOOPS builds a stage twice, for AVX2 and for the baseline
// x86-64 (SSE2), each with every helper it calls inlined, and the loader
// picks the one the processor runs: AVX2 doubles the lanes and adds the
// 32-bit multiply that the bright test's squares need.  The plain build
// (FLAREWAKE_REFERENCE_ONLY) and other compilers get one copy, and so does
// a ThreadSanitizer build: the loader's choice runs before the sanitizer's
// run-time is set up, and the program dies there.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(FLAREWAKE_REFERENCE_ONLY) && \
    !defined(__SANITIZE_THREAD__)
#define EFFECT_VECTOR_LOOPS __attribute__((target_clones("avx2", "default"), flatten))
#else
#define EFFECT_VECTOR_LOOPS
#endif
