/*
 * Keeps the best exchange found so far for each of k design points while candidates are offered
 * one per call. A call scores candidate j against the points and lowers best and in only where j
 * wins, so both arrays carry over from call to call and best needs starting values before the
 * first. A scalar loop and a four-lane AVX2 loop share one signature, and the entry point at the
 * end forwards to the chosen one.
 */
#include "exact/pair_scores.h"

#include "common/kernel_dispatch.h"

namespace {

void update_pair_bests_portable(int p, std::size_t k, double k11, double g_in, const double* cross_d,
                                const double* cross_g, const double* k22, const double* g_out, std::size_t skip,
                                arma::uword j, double* best, arma::uword* in) {
  for (std::size_t t = 0; t < k; ++t) {
    // skip indexes design points, not candidates; a value of k or more skips nothing.
    if (t == skip) continue;
    const double score = pair_score(p, PairTerms{k11, cross_d[t], k22[t], g_in, cross_g[t], g_out[t]});
    // Strict, so a tie keeps the candidate offered earlier, and a NaN score compares false and
    // changes nothing.
    if (score < best[t]) {
      best[t] = score;
      in[t] = j;
    }
  }
}

#ifdef QUILLON_X86_KERNELS

// Design points t, ..., t + 3 (the first `lanes` of them real), every
// operation as in pair_score (AVX2 without FMA: the compiler cannot fuse them
// either); the comparisons are ordered, so a NaN score updates nothing, as
// there.  The terms come from cd, cg, kk, go and the bests so far from
// old_best; improvements are written to best[t + l] and in[t + l].
__attribute__((target("avx2"), always_inline)) inline void four_avx2(
    int p, __m256d a, __m256d gi, std::size_t t, const double* cd, const double* cg, const double* kk,
    const double* go_, const double* old_best, int lanes, std::size_t skip, arma::uword j, double* best,
    arma::uword* in) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d k12 = _mm256_loadu_pd(cd), gc = _mm256_loadu_pd(cg);
  const __m256d k22v = _mm256_loadu_pd(kk), go = _mm256_loadu_pd(go_);
  const __m256d det = _mm256_sub_pd(_mm256_mul_pd(a, k22v), _mm256_mul_pd(k12, k12));
  // Flipping the sign bit gives -det K. With a = 1.5, k12 = 0.5 and k22 = -0.5, det is -0.75 -
  // 0.25 = -1, and 1 > 1.5e-12 keeps the lane.
  __m256d valid = _mm256_cmp_pd(_mm256_xor_pd(det, sign), _mm256_mul_pd(_mm256_set1_pd(1e-12), a), _CMP_GT_OQ);
  __m256d score;
  if (p == 0) {
    const __m256d a11 = _mm256_sub_pd(a, gi), a12 = _mm256_sub_pd(k12, gc), a22 = _mm256_sub_pd(k22v, go);
    score = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(a11, a22), _mm256_mul_pd(a12, a12)), det);
    valid = _mm256_and_pd(valid, _mm256_cmp_pd(score, _mm256_setzero_pd(), _CMP_GT_OQ));
  } else {
    // Grouped as (2 k12) gc, the way the scalar expression associates; another grouping could
    // round differently and change a close choice.
    const __m256d sum = _mm256_add_pd(
        _mm256_sub_pd(_mm256_mul_pd(k22v, gi), _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), k12), gc)),
        _mm256_mul_pd(a, go));
    score = _mm256_div_pd(_mm256_xor_pd(sum, sign), det);
  }
  const __m256d better = _mm256_and_pd(valid, _mm256_cmp_pd(score, _mm256_loadu_pd(old_best), _CMP_LT_OQ));
  int mask = _mm256_movemask_pd(better) & ((1 << lanes) - 1);
  // For t = 4 and skip = 6 this clears bit 2. The range test also keeps the shift count within 0
  // to 3.
  if (skip >= t && skip < t + 4) mask &= ~(1 << (skip - t));
  if (mask == 0) return;
  alignas(32) double s[4];
  _mm256_store_pd(s, score);
  // Lane by lane, because storing the whole vector would overwrite bests that did not improve and,
  // in the tail, run past the end of the array.
  for (int l = 0; l < 4; ++l) {
    if (!(mask & (1 << l))) continue;
    best[t + l] = s[l];
    in[t + l] = j;
  }
}

__attribute__((target("avx2"))) void update_pair_bests_avx2(int p, std::size_t k, double k11, double g_in,
                                                             const double* cross_d, const double* cross_g,
                                                             const double* k22, const double* g_out,
                                                             std::size_t skip, arma::uword j, double* best,
                                                             arma::uword* in) {
  const __m256d a = _mm256_set1_pd(k11), gi = _mm256_set1_pd(g_in);
  std::size_t t = 0;
  for (; t + 4 <= k; t += 4)
    four_avx2(p, a, gi, t, cross_d + t, cross_g + t, k22 + t, g_out + t, best + t, 4, skip, j, best, in);
  if (t < k) {
    // The last one to three through the same arithmetic: copies padded with
    // lanes that are never taken.
    const int lanes = static_cast<int>(k - t);
    // Loading four values here would read beyond the inputs: with k = 10 the loop above covers 0
    // to 7 and lanes is 2. Only the old bests are copied; improvements still go to best itself.
    double cd[4] = {0, 0, 0, 0}, cg[4] = {0, 0, 0, 0}, kk[4] = {0, 0, 0, 0}, go[4] = {0, 0, 0, 0},
           ob[4] = {0, 0, 0, 0};
    for (int l = 0; l < lanes; ++l) {
      cd[l] = cross_d[t + l];
      cg[l] = cross_g[t + l];
      kk[l] = k22[t + l];
      go[l] = g_out[t + l];
      ob[l] = best[t + l];
    }
    four_avx2(p, a, gi, t, cd, cg, kk, go, ob, lanes, skip, j, best, in);
  }
}

#endif

}  // namespace

void update_pair_bests(int p, std::size_t k, double k11, double g_in, const double* cross_d, const double* cross_g,
                       const double* k22, const double* g_out, std::size_t skip, arma::uword j, double* best,
                       arma::uword* in) {
  // Chosen once, on the first call, and reused afterwards.
  static const auto kernel = QUILLON_KERNEL(update_pair_bests);
  kernel(p, k, k11, g_in, cross_d, cross_g, k22, g_out, skip, j, best, in);
}
