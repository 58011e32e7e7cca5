// Where the vectorised kernels get their AVX2/FMA versions: x86-64 with GCC or
// Clang, compiled through a function attribute (the library itself keeps R's
// portable flags) and chosen once at run time when the processor has them.
// Defining QUILLON_PORTABLE_KERNELS leaves them out: the portable versions then
// run everywhere.
#ifndef QUILLON_COMMON_KERNEL_DISPATCH_H
#define QUILLON_COMMON_KERNEL_DISPATCH_H

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUILLON_PORTABLE_KERNELS)
#define QUILLON_X86_KERNELS 1
#include <immintrin.h>
#endif

// Whether the AVX2/FMA versions run on this processor (asked once).
bool use_avx2_kernels();

// A kernel's version for this processor: name##_avx2 where it runs, else
// name##_portable (two functions of one type).
#ifdef QUILLON_X86_KERNELS
#define QUILLON_KERNEL(name) (use_avx2_kernels() ? name##_avx2 : name##_portable)
#else
#define QUILLON_KERNEL(name) name##_portable
#endif

#endif
