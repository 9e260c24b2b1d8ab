#pragma once
// Function attributes that compile one function for an instruction family (x86-64 only).

#define CORVA_AVX2 __attribute__((target("avx2,fma,f16c")))
#define CORVA_AVX2_INLINE inline __attribute__((target("avx2,fma,f16c"), always_inline))
// For lambdas inside kernels, which are compiled for the kernel's instruction set.
#define CORVA_AVX2_INLINE_LAMBDA __attribute__((target("avx2,fma,f16c"), always_inline))
#define CORVA_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma,f16c")))
#define CORVA_AVX512_INLINE inline __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma,f16c"), always_inline))
