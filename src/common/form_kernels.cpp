#include "common/form_kernels.h"

#include <algorithm>
#include <cmath>

#ifdef _OPENMP
#include <omp.h>
#endif

// The AVX2/FMA versions are compiled for x86-64 with GCC or Clang through a
// function attribute, so the library itself keeps R's portable flags; the
// processor is asked once at run time.  Defining QUILLON_PORTABLE_KERNELS
// leaves them out (the portable versions then run everywhere).
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUILLON_PORTABLE_KERNELS)
#define QUILLON_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

// Candidates per unit of work handed to a thread: a multiple of the group of 4.
constexpr std::size_t kChunk = 1024;

// ---------------------------------------------------------------------------
// Portable versions: fixed-length inner loops the compiler can vectorise.  A
// factor's rows are taken in panels of 8 (a last panel of 4), four candidates
// at a time; each candidate's squares are summed in 4 lanes, added up as
// (l0 + l1) + (l2 + l3).

void forms4_portable(const double* Wt, const double* sign, std::size_t padded, std::size_t m,
                     const double* const x[4], double q[4]) {
  double s[4][4] = {};
  std::size_t i = 0;
  for (; i + 8 <= padded; i += 8) {
    double acc[4][8] = {};
    const double* w = Wt + i;
    for (std::size_t k = 0; k < m; ++k, w += padded) {
      for (int c = 0; c < 4; ++c) {
        const double b = x[c][k];
        for (int l = 0; l < 8; ++l) acc[c][l] += w[l] * b;
      }
    }
    for (int c = 0; c < 4; ++c) {
      for (int l = 0; l < 4; ++l) s[c][l] += (acc[c][l] * sign[i + l]) * acc[c][l];
      for (int l = 0; l < 4; ++l) s[c][l] += (acc[c][l + 4] * sign[i + l + 4]) * acc[c][l + 4];
    }
  }
  if (i < padded) {
    double acc[4][4] = {};
    const double* w = Wt + i;
    for (std::size_t k = 0; k < m; ++k, w += padded) {
      for (int c = 0; c < 4; ++c) {
        const double b = x[c][k];
        for (int l = 0; l < 4; ++l) acc[c][l] += w[l] * b;
      }
    }
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < 4; ++l) s[c][l] += (acc[c][l] * sign[i + l]) * acc[c][l];
  }
  for (int c = 0; c < 4; ++c) q[c] = (s[c][0] + s[c][1]) + (s[c][2] + s[c][3]);
}

// a' x in 16 lanes (then 4), lanes added as ((v0 + v1) + (v2 + v3)) lane-wise,
// then (l0 + l1) + (l2 + l3), then the scalar tail.
double dot_portable(const double* a, const double* x, std::size_t len) {
  double acc[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= len; i += 16)
    for (int l = 0; l < 16; ++l) acc[l] += a[i + l] * x[i + l];
  for (; i + 4 <= len; i += 4)
    for (int l = 0; l < 4; ++l) acc[l] += a[i + l] * x[i + l];
  double tail = 0.0;
  for (; i < len; ++i) tail += a[i] * x[i];
  double v[4];
  for (int l = 0; l < 4; ++l) v[l] = (acc[l] + acc[l + 4]) + (acc[l + 8] + acc[l + 12]);
  return ((v[0] + v[1]) + (v[2] + v[3])) + tail;
}

#ifdef QUILLON_X86_KERNELS

// The same layout with 256-bit registers and fused multiply-adds.
__attribute__((target("avx2,fma"))) inline double lane_sum(__m256d v) {
  alignas(32) double l[4];
  _mm256_store_pd(l, v);
  return (l[0] + l[1]) + (l[2] + l[3]);
}

__attribute__((target("avx2,fma"))) void forms4_avx2(const double* Wt, const double* sign, std::size_t padded,
                                                      std::size_t m, const double* const x[4], double q[4]) {
  const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(),
          s3 = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 8 <= padded; i += 8) {
    __m256d a00 = _mm256_setzero_pd(), a01 = _mm256_setzero_pd(), a10 = _mm256_setzero_pd(),
            a11 = _mm256_setzero_pd(), a20 = _mm256_setzero_pd(), a21 = _mm256_setzero_pd(),
            a30 = _mm256_setzero_pd(), a31 = _mm256_setzero_pd();
    const double* w = Wt + i;
    for (std::size_t k = 0; k < m; ++k, w += padded) {
      const __m256d w0 = _mm256_loadu_pd(w), w1 = _mm256_loadu_pd(w + 4);
      __m256d b = _mm256_broadcast_sd(x0 + k);
      a00 = _mm256_fmadd_pd(w0, b, a00);
      a01 = _mm256_fmadd_pd(w1, b, a01);
      b = _mm256_broadcast_sd(x1 + k);
      a10 = _mm256_fmadd_pd(w0, b, a10);
      a11 = _mm256_fmadd_pd(w1, b, a11);
      b = _mm256_broadcast_sd(x2 + k);
      a20 = _mm256_fmadd_pd(w0, b, a20);
      a21 = _mm256_fmadd_pd(w1, b, a21);
      b = _mm256_broadcast_sd(x3 + k);
      a30 = _mm256_fmadd_pd(w0, b, a30);
      a31 = _mm256_fmadd_pd(w1, b, a31);
    }
    const __m256d g0 = _mm256_loadu_pd(sign + i), g1 = _mm256_loadu_pd(sign + i + 4);
    s0 = _mm256_fmadd_pd(_mm256_mul_pd(a00, g0), a00, s0);
    s0 = _mm256_fmadd_pd(_mm256_mul_pd(a01, g1), a01, s0);
    s1 = _mm256_fmadd_pd(_mm256_mul_pd(a10, g0), a10, s1);
    s1 = _mm256_fmadd_pd(_mm256_mul_pd(a11, g1), a11, s1);
    s2 = _mm256_fmadd_pd(_mm256_mul_pd(a20, g0), a20, s2);
    s2 = _mm256_fmadd_pd(_mm256_mul_pd(a21, g1), a21, s2);
    s3 = _mm256_fmadd_pd(_mm256_mul_pd(a30, g0), a30, s3);
    s3 = _mm256_fmadd_pd(_mm256_mul_pd(a31, g1), a31, s3);
  }
  if (i < padded) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(),
            a3 = _mm256_setzero_pd();
    const double* w = Wt + i;
    for (std::size_t k = 0; k < m; ++k, w += padded) {
      const __m256d w0 = _mm256_loadu_pd(w);
      a0 = _mm256_fmadd_pd(w0, _mm256_broadcast_sd(x0 + k), a0);
      a1 = _mm256_fmadd_pd(w0, _mm256_broadcast_sd(x1 + k), a1);
      a2 = _mm256_fmadd_pd(w0, _mm256_broadcast_sd(x2 + k), a2);
      a3 = _mm256_fmadd_pd(w0, _mm256_broadcast_sd(x3 + k), a3);
    }
    const __m256d g0 = _mm256_loadu_pd(sign + i);
    s0 = _mm256_fmadd_pd(_mm256_mul_pd(a0, g0), a0, s0);
    s1 = _mm256_fmadd_pd(_mm256_mul_pd(a1, g0), a1, s1);
    s2 = _mm256_fmadd_pd(_mm256_mul_pd(a2, g0), a2, s2);
    s3 = _mm256_fmadd_pd(_mm256_mul_pd(a3, g0), a3, s3);
  }
  q[0] = lane_sum(s0);
  q[1] = lane_sum(s1);
  q[2] = lane_sum(s2);
  q[3] = lane_sum(s3);
}

__attribute__((target("avx2,fma"))) double dot_avx2(const double* a, const double* x, std::size_t len) {
  __m256d v0 = _mm256_setzero_pd(), v1 = _mm256_setzero_pd(), v2 = _mm256_setzero_pd(),
          v3 = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 16 <= len; i += 16) {
    v0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(x + i), v0);
    v1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(x + i + 4), v1);
    v2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(x + i + 8), v2);
    v3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(x + i + 12), v3);
  }
  for (; i + 4 <= len; i += 4) v0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(x + i), v0);
  double tail = 0.0;
  for (; i < len; ++i) tail = std::fma(a[i], x[i], tail);
  return lane_sum(_mm256_add_pd(_mm256_add_pd(v0, v1), _mm256_add_pd(v2, v3))) + tail;
}

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif

using Forms4 = void (*)(const double*, const double*, std::size_t, std::size_t, const double* const*, double*);
using Dot = double (*)(const double*, const double*, std::size_t);

Forms4 forms4_version() {
#ifdef QUILLON_X86_KERNELS
  static const bool avx2 = processor_has_avx2();
  if (avx2) return forms4_avx2;
#endif
  return forms4_portable;
}

Dot dot_version() {
#ifdef QUILLON_X86_KERNELS
  static const bool avx2 = processor_has_avx2();
  if (avx2) return dot_avx2;
#endif
  return dot_portable;
}

// Threads worth starting for `chunks` units of work.
int threads_for(int requested, std::size_t chunks) {
#ifdef _OPENMP
  std::size_t t = static_cast<std::size_t>(std::max(requested, 1));
  t = std::min(t, chunks);
  t = std::min(t, static_cast<std::size_t>(std::max(omp_get_thread_limit(), 1)));
  return static_cast<int>(std::max<std::size_t>(t, 1));
#else
  (void)requested;
  (void)chunks;
  return 1;
#endif
}

}  // namespace

std::size_t padded_rank(std::size_t rank) { return (rank + 3) / 4 * 4; }

void factored_forms(const double* Wt, const double* sign, std::size_t padded, std::size_t m, const double* X,
                    std::size_t n, double* q, int threads) {
  if (n == 0) return;
  const Forms4 kernel = forms4_version();
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  const long long count = static_cast<long long>(chunks);
  const int t = threads_for(threads, chunks);
  (void)t;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(t) if (t > 1)
#endif
  for (long long c = 0; c < count; ++c) {
    const std::size_t first = static_cast<std::size_t>(c) * kChunk;
    const std::size_t last = std::min(n, first + kChunk);
    std::size_t j = first;
    const double* x[4];
    for (; j + 4 <= last; j += 4) {
      for (int k = 0; k < 4; ++k) x[k] = X + (j + k) * m;
      kernel(Wt, sign, padded, m, x, q + j);
    }
    if (j < last) {
      // The last few candidates go through the same kernel (so through the same
      // arithmetic), the missing places filled with the last candidate.
      double tail[4];
      for (std::size_t k = 0; k < 4; ++k) x[k] = X + std::min(j + k, last - 1) * m;
      kernel(Wt, sign, padded, m, x, tail);
      for (std::size_t k = 0; j + k < last; ++k) q[j + k] = tail[k];
    }
  }
}

void column_inner_products(const double* a, std::size_t len, const double* X, std::size_t n, double* q,
                           int threads) {
  if (n == 0) return;
  const Dot dot = dot_version();
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  const long long count = static_cast<long long>(chunks);
  const int t = threads_for(threads, chunks);
  (void)t;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(t) if (t > 1)
#endif
  for (long long c = 0; c < count; ++c) {
    const std::size_t first = static_cast<std::size_t>(c) * kChunk;
    const std::size_t last = std::min(n, first + kChunk);
    for (std::size_t j = first; j < last; ++j) q[j] = dot(a, X + j * len, len);
  }
}
