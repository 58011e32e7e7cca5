/*
 * Computes matrix-vector products and a rank-two subtraction on dense column-major m x m arrays,
 * each as a plain loop and, where QUILLON_X86_KERNELS is defined, also in a form that handles four
 * rows at once. The public functions at the end do no arithmetic: each chooses its kernel through
 * QUILLON_KERNEL on its first call and forwards its arguments from then on. Those choices are the
 * only state kept between calls. The caller owns the arrays and supplies m entries per vector and
 * m * m for the matrix.
 */
#include "single/working_design_kernels.h"

#include "common/kernel_dispatch.h"

namespace {

// The outputs are cleared before the inputs are read, so sk and sl must not overlap fk, fl or S.
// Running down one column at a time reads S contiguously.
void two_products_portable(const double* S, std::size_t m, const double* fk, const double* fl, double* sk,
                           double* sl) {
  for (std::size_t r = 0; r < m; ++r) sk[r] = sl[r] = 0.0;
  for (std::size_t c = 0; c < m; ++c) {
    const double* col = S + c * m;
    const double a = fk[c], b = fl[c];
    for (std::size_t r = 0; r < m; ++r) {
      sk[r] += col[r] * a;
      sl[r] += col[r] * b;
    }
  }
}

void one_product_portable(const double* S, std::size_t m, const double* f, double* s) {
  for (std::size_t r = 0; r < m; ++r) s[r] = 0.0;
  for (std::size_t c = 0; c < m; ++c) {
    const double* col = S + c * m;
    const double a = f[c];
    for (std::size_t r = 0; r < m; ++r) s[r] += col[r] * a;
  }
}

// The two products are added before the subtraction; subtracting them one after the other would
// round differently from the vector version.
void rank_two_downdate_portable(double* S, std::size_t m, const double* sk, const double* sl, const double* ck,
                                const double* cl) {
  for (std::size_t c = 0; c < m; ++c) {
    double* out = S + c * m;
    for (std::size_t r = 0; r < m; ++r) out[r] -= sk[r] * ck[c] + sl[r] * cl[c];
  }
}

#ifdef QUILLON_X86_KERNELS

// Four entries at a time, products and sums as above (AVX2 without FMA: the
// compiler cannot fuse them either).
__attribute__((target("avx2"))) void two_products_avx2(const double* S, std::size_t m, const double* fk,
                                                         const double* fl, double* sk, double* sl) {
  std::size_t r0 = 0;
  // Rows are taken in blocks of four and r0 ends at the first row left over: m = 10 does rows 0 to
  // 7 here and leaves 8 and 9, while m below 4 skips the loop.
  for (; r0 + 4 <= m; r0 += 4) {
    __m256d k = _mm256_setzero_pd(), l = _mm256_setzero_pd();
    for (std::size_t c = 0; c < m; ++c) {
      // Unaligned loads are needed because a column starts at any multiple of m doubles.
      const __m256d col = _mm256_loadu_pd(S + c * m + r0);
      k = _mm256_add_pd(k, _mm256_mul_pd(col, _mm256_set1_pd(fk[c])));
      l = _mm256_add_pd(l, _mm256_mul_pd(col, _mm256_set1_pd(fl[c])));
    }
    _mm256_storeu_pd(sk + r0, k);
    _mm256_storeu_pd(sl + r0, l);
  }
  // The leftover rows sum over the columns in the same ascending order from zero, so an entry does
  // not depend on which loop computed it.
  for (std::size_t r = r0; r < m; ++r) {
    double k = 0.0, l = 0.0;
    for (std::size_t c = 0; c < m; ++c) {
      k += S[c * m + r] * fk[c];
      l += S[c * m + r] * fl[c];
    }
    sk[r] = k;
    sl[r] = l;
  }
}

__attribute__((target("avx2"))) void one_product_avx2(const double* S, std::size_t m, const double* f, double* s) {
  std::size_t r0 = 0;
  for (; r0 + 4 <= m; r0 += 4) {
    __m256d k = _mm256_setzero_pd();
    for (std::size_t c = 0; c < m; ++c)
      k = _mm256_add_pd(k, _mm256_mul_pd(_mm256_loadu_pd(S + c * m + r0), _mm256_set1_pd(f[c])));
    _mm256_storeu_pd(s + r0, k);
  }
  for (std::size_t r = r0; r < m; ++r) {
    double k = 0.0;
    for (std::size_t c = 0; c < m; ++c) k += S[c * m + r] * f[c];
    s[r] = k;
  }
}

__attribute__((target("avx2"))) void rank_two_downdate_avx2(double* S, std::size_t m, const double* sk,
                                                              const double* sl, const double* ck, const double* cl) {
  for (std::size_t c = 0; c < m; ++c) {
    double* out = S + c * m;
    const __m256d a = _mm256_set1_pd(ck[c]), b = _mm256_set1_pd(cl[c]);
    std::size_t r = 0;
    for (; r + 4 <= m; r += 4) {
      const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(sk + r), a), _mm256_mul_pd(_mm256_loadu_pd(sl + r), b));
      _mm256_storeu_pd(out + r, _mm256_sub_pd(_mm256_loadu_pd(out + r), t));
    }
    for (; r < m; ++r) out[r] -= sk[r] * ck[c] + sl[r] * cl[c];
  }
}

#endif

}  // namespace

void two_products(const double* S, std::size_t m, const double* fk, const double* fl, double* sk, double* sl) {
  // A function-local static is initialised once, even with concurrent first calls, so later calls
  // pay only for a check and an indirect call.
  static const auto kernel = QUILLON_KERNEL(two_products);
  kernel(S, m, fk, fl, sk, sl);
}

void one_product(const double* S, std::size_t m, const double* f, double* s) {
  static const auto kernel = QUILLON_KERNEL(one_product);
  kernel(S, m, f, s);
}

void rank_two_downdate(double* S, std::size_t m, const double* sk, const double* sl, const double* ck,
                       const double* cl) {
  static const auto kernel = QUILLON_KERNEL(rank_two_downdate);
  kernel(S, m, sk, sl, ck, cl);
}
