#include "exact/cross_terms.h"

#include <algorithm>

#include "common/kernel_dispatch.h"

namespace {

// Rows 0, ..., limit - 1 (limit a multiple of 4, at most padded) of the
// padded x m rows times x.
using Apply = void (*)(const double*, std::size_t, std::size_t, const double*, double*, std::size_t);

void column_portable(const double* rows, std::size_t padded, std::size_t m, const double* x, double* out,
                     std::size_t limit) {
  std::fill(out, out + limit, 0.0);
  for (std::size_t r = 0; r < m; ++r) {
    const double xr = x[r];
    const double* a = rows + r * padded;
    for (std::size_t t = 0; t < limit; ++t) out[t] += a[t] * xr;
  }
}

#ifdef QUILLON_X86_KERNELS

// Eight rows at a time in two registers, four at the end.
__attribute__((target("avx2,fma"))) void column_avx2(const double* rows, std::size_t padded, std::size_t m,
                                                      const double* x, double* out, std::size_t limit) {
  std::size_t t = 0;
  for (; t + 8 <= limit; t += 8) {
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    const double* a = rows + t;
    for (std::size_t r = 0; r < m; ++r, a += padded) {
      const __m256d b = _mm256_broadcast_sd(x + r);
      s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a), b, s0);
      s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + 4), b, s1);
    }
    _mm256_storeu_pd(out + t, s0);
    _mm256_storeu_pd(out + t + 4, s1);
  }
  if (t < limit) {
    __m256d s0 = _mm256_setzero_pd();
    const double* a = rows + t;
    for (std::size_t r = 0; r < m; ++r, a += padded) s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a), _mm256_broadcast_sd(x + r), s0);
    _mm256_storeu_pd(out + t, s0);
  }
}


#endif


}  // namespace

CrossRows::CrossRows(const arma::mat& A)
    : count_(A.n_cols), padded_((A.n_cols + 3) / 4 * 4), m_(A.n_rows), rows_(padded_ * A.n_rows, 0.0) {
  for (std::size_t t = 0; t < count_; ++t)
    for (std::size_t r = 0; r < m_; ++r) rows_[r * padded_ + t] = A.at(r, t);
}

void CrossRows::apply(const arma::mat& X, const arma::uword* cols, std::size_t n, double* out) const {
  const Apply column = QUILLON_KERNEL(column);
  for (std::size_t c = 0; c < n; ++c) column(rows_.data(), padded_, m_, X.colptr(cols[c]), out + c * padded_, padded_);
}

void CrossRows::apply_leading(const arma::mat& X, const arma::uword* cols, const std::size_t* rows, std::size_t n,
                              double* out) const {
  const Apply column = QUILLON_KERNEL(column);
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t limit = std::min(padded_, (rows[c] + 3) / 4 * 4);
    if (limit > 0) column(rows_.data(), padded_, m_, X.colptr(cols[c]), out + c * padded_, limit);
  }
}

void CrossRows::apply_range(const arma::mat& X, arma::uword first, std::size_t n, double* out) const {
  const Apply column = QUILLON_KERNEL(column);
  for (std::size_t c = 0; c < n; ++c) column(rows_.data(), padded_, m_, X.colptr(first + c), out + c * padded_, padded_);
}
