// Which vector instructions the engine's kernels may use: 128-bit SSE2
// wherever the compiler targets it (every x86-64), and 256-bit AVX code
// compiled apart (`__attribute__((target("avx")))`) and chosen at run time
// on processors that have it (mixkernel::Choice).
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#define ORVANE_MIX_SSE2 1
#include <emmintrin.h>
#endif
#if ORVANE_MIX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ORVANE_MIX_AVX 1
#include <immintrin.h>
#endif
