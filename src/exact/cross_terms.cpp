#include "exact/cross_terms.h"

#include <algorithm>

#include "common/kernel_dispatch.h"

namespace {

// Rows 0, ..., limit - 1 (limit a multiple of 4, at most padded) of the
// padded x m rows times x.
using Apply = void (*)(const double*, std::size_t, std::size_t, const double*, double*, std::size_t);
// The same for four candidates at once.
using Apply4 = void (*)(const double*, std::size_t, std::size_t, const double* const*, double* const*, std::size_t);

void column_portable(const double* rows, std::size_t padded, std::size_t m, const double* x, double* out,
                     std::size_t limit) {
  std::fill(out, out + limit, 0.0);
  for (std::size_t r = 0; r < m; ++r) {
    const double xr = x[r];
    const double* a = rows + r * padded;
    for (std::size_t t = 0; t < limit; ++t) out[t] += a[t] * xr;
  }
}

void columns4_portable(const double* rows, std::size_t padded, std::size_t m, const double* const x[4],
                       double* const out[4], std::size_t limit) {
  for (int c = 0; c < 4; ++c) column_portable(rows, padded, m, x[c], out[c], limit);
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


// Four candidates at once, four rows at a time: four independent sums in
// flight where one candidate alone waits on each multiply-add in turn.  Each
// value is summed over r in the same order as above.
__attribute__((target("avx2,fma"))) void columns4_avx2(const double* rows, std::size_t padded, std::size_t m,
                                                        const double* const x[4], double* const out[4],
                                                        std::size_t limit) {
  for (std::size_t t = 0; t < limit; t += 4) {
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(),
            s3 = _mm256_setzero_pd();
    const double* a = rows + t;
    for (std::size_t r = 0; r < m; ++r, a += padded) {
      const __m256d av = _mm256_loadu_pd(a);
      s0 = _mm256_fmadd_pd(av, _mm256_broadcast_sd(x[0] + r), s0);
      s1 = _mm256_fmadd_pd(av, _mm256_broadcast_sd(x[1] + r), s1);
      s2 = _mm256_fmadd_pd(av, _mm256_broadcast_sd(x[2] + r), s2);
      s3 = _mm256_fmadd_pd(av, _mm256_broadcast_sd(x[3] + r), s3);
    }
    _mm256_storeu_pd(out[0] + t, s0);
    _mm256_storeu_pd(out[1] + t, s1);
    _mm256_storeu_pd(out[2] + t, s2);
    _mm256_storeu_pd(out[3] + t, s3);
  }
}

#endif

// Columns cols(c) (c < n) into out + c * padded, rows [0, limit(c)): four
// candidates at a time (the rows of the four's largest limit), the rest one
// by one.
template <typename Column, typename Limit>
void apply_columns(const double* rows, std::size_t padded, std::size_t m, std::size_t n, const Column& column_of,
                   const Limit& limit_of, double* out) {
  const Apply column = QUILLON_KERNEL(column);
  const Apply4 columns4 = QUILLON_KERNEL(columns4);
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    const double* x[4] = {column_of(c), column_of(c + 1), column_of(c + 2), column_of(c + 3)};
    double* const o[4] = {out + c * padded, out + (c + 1) * padded, out + (c + 2) * padded, out + (c + 3) * padded};
    const std::size_t limit = std::max(std::max(limit_of(c), limit_of(c + 1)), std::max(limit_of(c + 2), limit_of(c + 3)));
    if (limit > 0) columns4(rows, padded, m, x, o, limit);
  }
  for (; c < n; ++c) {
    const std::size_t limit = limit_of(c);
    if (limit > 0) column(rows, padded, m, column_of(c), out + c * padded, limit);
  }
}

}  // namespace

CrossRows::CrossRows(const arma::mat& A)
    : count_(A.n_cols), padded_((A.n_cols + 3) / 4 * 4), m_(A.n_rows), rows_(padded_ * A.n_rows, 0.0) {
  for (std::size_t t = 0; t < count_; ++t)
    for (std::size_t r = 0; r < m_; ++r) rows_[r * padded_ + t] = A.at(r, t);
}

void CrossRows::apply(const arma::mat& X, const arma::uword* cols, std::size_t n, double* out) const {
  apply_columns(rows_.data(), padded_, m_, n, [&](std::size_t c) { return X.colptr(cols[c]); },
                [&](std::size_t) { return padded_; }, out);
}

void CrossRows::apply_leading(const arma::mat& X, const arma::uword* cols, const std::size_t* rows, std::size_t n,
                              double* out) const {
  apply_columns(rows_.data(), padded_, m_, n, [&](std::size_t c) { return X.colptr(cols[c]); },
                [&](std::size_t c) { return std::min(padded_, (rows[c] + 3) / 4 * 4); }, out);
}

void CrossRows::apply_range(const arma::mat& X, arma::uword first, std::size_t n, double* out) const {
  apply_columns(rows_.data(), padded_, m_, n, [&](std::size_t c) { return X.colptr(first + c); },
                [&](std::size_t) { return padded_; }, out);
}
