#include "common/form_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/threads.h"

#include "common/kernel_dispatch.h"

namespace {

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


// Triangular passes: eight candidates at a time, their coordinates first laid
// side by side (xt: m rows of 8), so that one entry of the factor multiplies
// eight candidates at once.  Row i of the factor sums T(i, k) x_k for k = i,
// ..., m - 1 in turn; the squares of a group's rows are added in row order.
void transpose8_portable(const double* const x[8], std::size_t m, double* xt) {
  for (std::size_t k = 0; k < m; ++k)
    for (int c = 0; c < 8; ++c) xt[k * 8 + c] = x[c][k];
}

void triangular8_portable(const double* packed, std::size_t rank, std::size_t m, const double* xt, double q[8]) {
  double s[8] = {};
  const double* B = packed;
  for (std::size_t i0 = 0; i0 < rank; i0 += kTriangularGroup) {
    const std::size_t R = std::min(kTriangularGroup, rank - i0);
    double acc[kTriangularGroup][8] = {};
    for (std::size_t k = i0; k < m; ++k) {
      const double* b = B + (k - i0) * R;
      const double* x = xt + k * 8;
      const std::size_t active = std::min(R, k - i0 + 1);
      for (std::size_t r = 0; r < active; ++r)
        for (int l = 0; l < 8; ++l) acc[r][l] += b[r] * x[l];
    }
    for (std::size_t r = 0; r < R; ++r)
      for (int l = 0; l < 8; ++l) s[l] += acc[r][l] * acc[r][l];
    B += R * (m - i0);
  }
  for (int l = 0; l < 8; ++l) q[l] = s[l];
}

#ifdef QUILLON_X86_KERNELS

// The same layout with 256-bit registers and fused multiply-adds.
// (l0 + l1) + (l2 + l3) in registers: a store of the vector read back lane by
// lane would wait for the store to complete.
__attribute__((target("avx2,fma"), always_inline)) inline double lane_sum(__m256d v) {
  const __m128d low = _mm256_castpd256_pd128(v);
  const __m128d high = _mm256_extractf128_pd(v, 1);
  const __m128d first = _mm_add_sd(low, _mm_unpackhi_pd(low, low));
  const __m128d second = _mm_add_sd(high, _mm_unpackhi_pd(high, high));
  return _mm_cvtsd_f64(_mm_add_sd(first, second));
}

// One panel of 4V rows of the factor for four candidates: 4V accumulators per
// candidate, their signed squares added to the candidate's lanes s[c].  The
// loops over candidates and vectors are unrolled, so the accumulators stay in
// registers (it is always inlined: called, its accumulators would live in
// memory).
#define QUILLON_UNROLL _Pragma("GCC unroll 4")
template <int V>
__attribute__((target("avx2,fma"), always_inline)) inline void panel_avx2(const double* w, const double* g, std::size_t padded,
                                                            std::size_t m, const double* const x[4], __m256d s[4]) {
  const double* const xs[4] = {x[0], x[1], x[2], x[3]};
  __m256d acc[4][V];
  QUILLON_UNROLL
  for (int c = 0; c < 4; ++c) {
    QUILLON_UNROLL
    for (int v = 0; v < V; ++v) acc[c][v] = _mm256_setzero_pd();
  }
  for (std::size_t k = 0; k < m; ++k, w += padded) {
    __m256d wv[V];
    QUILLON_UNROLL
    for (int v = 0; v < V; ++v) wv[v] = _mm256_loadu_pd(w + 4 * v);
    QUILLON_UNROLL
    for (int c = 0; c < 4; ++c) {
      const __m256d b = _mm256_broadcast_sd(xs[c] + k);
      QUILLON_UNROLL
      for (int v = 0; v < V; ++v) acc[c][v] = _mm256_fmadd_pd(wv[v], b, acc[c][v]);
    }
  }
  QUILLON_UNROLL
  for (int v = 0; v < V; ++v) {
    const __m256d gv = _mm256_loadu_pd(g + 4 * v);
    QUILLON_UNROLL
    for (int c = 0; c < 4; ++c) s[c] = _mm256_fmadd_pd(_mm256_mul_pd(acc[c][v], gv), acc[c][v], s[c]);
  }
}
#undef QUILLON_UNROLL

// Panels of 12 rows, the last one of 8 or 4.
__attribute__((target("avx2,fma"))) void forms4_avx2(const double* Wt, const double* sign, std::size_t padded,
                                                      std::size_t m, const double* const x[4], double q[4]) {
  __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
  std::size_t i = 0;
  for (; i + 12 <= padded; i += 12) panel_avx2<3>(Wt + i, sign + i, padded, m, x, s);
  if (i + 8 == padded) panel_avx2<2>(Wt + i, sign + i, padded, m, x, s);
  if (i + 4 == padded) panel_avx2<1>(Wt + i, sign + i, padded, m, x, s);
  for (int c = 0; c < 4; ++c) q[c] = lane_sum(s[c]);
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


// Eight candidates' coordinates side by side: 4 x 4 blocks turned in registers.
__attribute__((target("avx2,fma"))) void transpose8_avx2(const double* const x[8], std::size_t m, double* xt) {
  std::size_t k = 0;
  for (; k + 4 <= m; k += 4) {
    for (int half = 0; half < 8; half += 4) {
      const __m256d r0 = _mm256_loadu_pd(x[half] + k), r1 = _mm256_loadu_pd(x[half + 1] + k);
      const __m256d r2 = _mm256_loadu_pd(x[half + 2] + k), r3 = _mm256_loadu_pd(x[half + 3] + k);
      const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
      const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
      double* out = xt + k * 8 + half;
      _mm256_storeu_pd(out, _mm256_permute2f128_pd(t0, t2, 0x20));
      _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(t1, t3, 0x20));
      _mm256_storeu_pd(out + 16, _mm256_permute2f128_pd(t0, t2, 0x31));
      _mm256_storeu_pd(out + 24, _mm256_permute2f128_pd(t1, t3, 0x31));
    }
  }
  for (; k < m; ++k)
    for (int c = 0; c < 8; ++c) xt[k * 8 + c] = x[c][k];
}

// One group of R rows (starting at row i0) for eight candidates: row r joins
// at k = i0 + r, so the zeros below the diagonal cost nothing; 2R accumulators
// stay in registers (always inlined, loops unrolled).
#define QUILLON_UNROLL _Pragma("GCC unroll 6")
template <int R>
__attribute__((target("avx2,fma"), always_inline)) inline void triangular_group_avx2(
    const double* B, std::size_t i0, std::size_t m, const double* xt, __m256d& s0, __m256d& s1) {
  __m256d a0[R], a1[R];
  QUILLON_UNROLL
  for (int r = 0; r < R; ++r) a0[r] = a1[r] = _mm256_setzero_pd();
  QUILLON_UNROLL
  for (int kk = 0; kk < R; ++kk) {
    const double* x = xt + (i0 + kk) * 8;
    const __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4);
    const double* b = B + kk * R;
    QUILLON_UNROLL
    for (int r = 0; r <= kk; ++r) {
      const __m256d bv = _mm256_broadcast_sd(b + r);
      a0[r] = _mm256_fmadd_pd(bv, x0, a0[r]);
      a1[r] = _mm256_fmadd_pd(bv, x1, a1[r]);
    }
  }
  const double* b = B + R * R;
  for (std::size_t k = i0 + R; k < m; ++k, b += R) {
    const double* x = xt + k * 8;
    const __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4);
    QUILLON_UNROLL
    for (int r = 0; r < R; ++r) {
      const __m256d bv = _mm256_broadcast_sd(b + r);
      a0[r] = _mm256_fmadd_pd(bv, x0, a0[r]);
      a1[r] = _mm256_fmadd_pd(bv, x1, a1[r]);
    }
  }
  QUILLON_UNROLL
  for (int r = 0; r < R; ++r) {
    s0 = _mm256_fmadd_pd(a0[r], a0[r], s0);
    s1 = _mm256_fmadd_pd(a1[r], a1[r], s1);
  }
}
#undef QUILLON_UNROLL

__attribute__((target("avx2,fma"))) void triangular8_avx2(const double* packed, std::size_t rank, std::size_t m,
                                                           const double* xt, double q[8]) {
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  const double* B = packed;
  std::size_t i0 = 0;
  for (; i0 + kTriangularGroup <= rank; i0 += kTriangularGroup) {
    triangular_group_avx2<6>(B, i0, m, xt, s0, s1);
    B += kTriangularGroup * (m - i0);
  }
  switch (rank - i0) {
    case 1: triangular_group_avx2<1>(B, i0, m, xt, s0, s1); break;
    case 2: triangular_group_avx2<2>(B, i0, m, xt, s0, s1); break;
    case 3: triangular_group_avx2<3>(B, i0, m, xt, s0, s1); break;
    case 4: triangular_group_avx2<4>(B, i0, m, xt, s0, s1); break;
    case 5: triangular_group_avx2<5>(B, i0, m, xt, s0, s1); break;
    default: break;
  }
  _mm256_storeu_pd(q, s0);
  _mm256_storeu_pd(q + 4, s1);
}


#endif

using Forms4 = void (*)(const double*, const double*, std::size_t, std::size_t, const double* const*, double*);
using Dot = double (*)(const double*, const double*, std::size_t);
using Transpose8 = void (*)(const double* const*, std::size_t, double*);
using Triangular8 = void (*)(const double*, std::size_t, std::size_t, const double*, double*);





void apply_affine(FormAffine affine, double* q, std::size_t count) {
  if (affine.identity()) return;
  const double shift = affine.shift, scale = affine.scale;
  for (std::size_t j = 0; j < count; ++j) q[j] = (q[j] - shift) * scale;
}

// Whether all of q[0, count) are finite: v - v is 0 for a finite v and NaN
// otherwise, and the sum of those is 0 exactly when all are finite (a test
// without branches, in four lanes).
bool all_finite(const double* q, std::size_t count) {
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4)
    for (int l = 0; l < 4; ++l) lanes[l] += q[j + l] - q[j + l];
  double rest = 0.0;
  for (; j < count; ++j) rest += q[j] - q[j];
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + rest == 0.0;
}

// Multiply-adds of one chunk of a pass (about 50 microseconds of work): a
// chunk long enough that each thread streams through a stretch of the
// candidates of several hundred kilobytes (chunks of a few kilobytes, taken
// in turn by the threads, leave each thread's prefetching a broken stream:
// two threads then gained 1.25x at m = 10 where they gain 1.9x now), short
// beside the time a helper set aside by the system keeps the caller waiting.
constexpr double kChunkWork = 1048576.0;

// Multiply-adds below which a pass runs on the calling thread alone (about a
// millisecond of work): below it, waking a helper and waiting for its last
// chunk can cost more than the helper saves, above all when the helper's
// processor is busy with another process.
constexpr double kParallelWork = 4194304.0;

// Candidates per chunk for passes of `per_candidate` multiply-adds a candidate:
// a multiple of the group of 8, between 64 and 16384.
std::size_t chunk_candidates(double per_candidate) {
  const double c = kChunkWork / std::max(per_candidate, 1.0);
  const std::size_t k = static_cast<std::size_t>(std::min(16384.0, std::max(64.0, c)));
  return k / 8 * 8;
}

template <typename Work>
struct ChunkTask {
  const Work* work;
  std::size_t n, width;
  FormAffine affine;
  double* q;
  NonFiniteValue redo;
  void* redo_context;
};

template <typename Work>
void run_chunk(void* context, std::size_t c) {
  const ChunkTask<Work>& task = *static_cast<const ChunkTask<Work>*>(context);
  const std::size_t first = c * task.width;
  const std::size_t last = std::min(task.n, first + task.width);
  (*task.work)(first, last);
  apply_affine(task.affine, task.q + first, last - first);
  if (task.redo != nullptr && !all_finite(task.q + first, last - first)) {
    for (std::size_t j = first; j < last; ++j)
      if (!std::isfinite(task.q[j])) task.redo(task.redo_context, j, task.q);
  }
}

// Runs work(first, last) over the n candidates in chunks, on up to `threads`
// threads (common/threads.h) when the pass is large enough to pay for them,
// then applies the affine map to the chunk while it is in cache.  Each
// candidate belongs to one chunk and its value does not depend on the chunk,
// so neither the thread count nor the chunk size changes any value.
template <typename Work>
void for_each_chunk(std::size_t n, double per_candidate, int threads, FormAffine affine, double* q,
                    const Work& work, NonFiniteValue redo = nullptr, void* redo_context = nullptr) {
  if (n == 0) return;
  const std::size_t width = chunk_candidates(per_candidate);
  const std::size_t chunks = (n + width - 1) / width;
  const int t = static_cast<double>(n) * per_candidate >= kParallelWork ? threads : 1;
  ChunkTask<Work> task{&work, n, width, affine, q, redo, redo_context};
  run_chunks(chunks, t, &run_chunk<Work>, &task);
}

}  // namespace

std::size_t padded_rank(std::size_t rank) { return (rank + 3) / 4 * 4; }

void factored_forms(const double* Wt, const double* sign, std::size_t padded, std::size_t m, const double* X,
                    std::size_t n, double* q, int threads, FormAffine affine, NonFiniteValue redo,
                    void* redo_context) {
  const Forms4 kernel = QUILLON_KERNEL(forms4);
  const double per_candidate = static_cast<double>(padded) * static_cast<double>(m);
  for_each_chunk(n, per_candidate, threads, affine, q, [&](std::size_t first, std::size_t last) {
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
  }, redo, redo_context);
}

std::size_t packed_triangular_size(std::size_t rank, std::size_t m) {
  std::size_t total = 0;
  for (std::size_t i0 = 0; i0 < rank; i0 += kTriangularGroup)
    total += std::min(kTriangularGroup, rank - i0) * (m - i0);
  return total;
}

void pack_triangular(const double* T, std::size_t rank, std::size_t m, double* packed) {
  for (std::size_t i0 = 0; i0 < rank; i0 += kTriangularGroup) {
    const std::size_t R = std::min(kTriangularGroup, rank - i0);
    for (std::size_t k = i0; k < m; ++k)
      for (std::size_t r = 0; r < R; ++r) *packed++ = k >= i0 + r ? T[(i0 + r) + k * rank] : 0.0;
  }
}

void triangular_forms(const double* packed, std::size_t rank, std::size_t m, double sign, const double* X,
                      std::size_t n, double* q, int threads, FormAffine affine, NonFiniteValue redo,
                      void* redo_context) {
  const Transpose8 transpose = QUILLON_KERNEL(transpose8);
  const Triangular8 kernel = QUILLON_KERNEL(triangular8);
  const double r = static_cast<double>(rank);
  const double per_candidate = r * static_cast<double>(m) - r * (r - 1.0) / 2.0 + r;
  for_each_chunk(n, per_candidate, threads, affine, q, [&](std::size_t first, std::size_t last) {
    std::vector<double> xt(m * 8);
    const double* x[8];
    double out[8];
    for (std::size_t j = first; j < last; j += 8) {
      // The last few candidates go through the same arithmetic, the missing
      // places filled with the last candidate.
      for (std::size_t c = 0; c < 8; ++c) x[c] = X + std::min(j + c, last - 1) * m;
      transpose(x, m, xt.data());
      kernel(packed, rank, m, xt.data(), out);
      const std::size_t count = std::min<std::size_t>(8, last - j);
      for (std::size_t c = 0; c < count; ++c) q[j + c] = sign * out[c];
    }
  }, redo, redo_context);
}

void column_inner_products(const double* a, std::size_t len, const double* X, std::size_t n, double* q,
                           int threads, FormAffine affine) {
  const Dot dot = QUILLON_KERNEL(dot);
  for_each_chunk(n, static_cast<double>(len), threads, affine, q, [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) q[j] = dot(a, X + j * len, len);
  });
}
