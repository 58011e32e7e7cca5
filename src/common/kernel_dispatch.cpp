/*
 * Caches one processor query for AVX2 and FMA, which the kernels need together.
 */
#include "common/kernel_dispatch.h"

bool use_avx2_kernels() {
#ifdef QUILLON_X86_KERNELS
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return avx2;
#else
  return false;
#endif
}
