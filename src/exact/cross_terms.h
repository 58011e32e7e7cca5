// The cross terms a_t' x_c of a few fixed vectors a_t (a design's points
// mapped by M^-1, say) with chosen candidates x_c, vectorised (an AVX2/FMA
// version chosen at run time where the processor has it).  Every value is
// computed with the same sequence of operations wherever the candidate lies,
// so results do not depend on the order or grouping of the candidates.
#ifndef QUILLON_EXACT_CROSS_TERMS_H
#define QUILLON_EXACT_CROSS_TERMS_H

#include <cstddef>
#include <vector>

#include "arma.h"

// The vectors a_t as rows of a padded x m column-major matrix (padded = the
// count rounded up to a multiple of 4, the padding rows zero).
class CrossRows {
 public:
  explicit CrossRows(const arma::mat& A);  // m x k: the vectors as columns
  std::size_t padded() const { return padded_; }
  std::size_t count() const { return count_; }
  // out[c * padded() + t] = a_t' x_{cols[c]} for c < n, X m x N column-major.
  void apply(const arma::mat& X, const arma::uword* cols, std::size_t n, double* out) const;
  // The same for the first rows[c] vectors only (rounded up to a multiple of
  // 4, at most padded()) of column c; later places of column c may be written
  // too (with their cross terms) or left as they were.
  void apply_leading(const arma::mat& X, const arma::uword* cols, const std::size_t* rows, std::size_t n,
                     double* out) const;
  // The same for the n consecutive columns from `first`.
  void apply_range(const arma::mat& X, arma::uword first, std::size_t n, double* out) const;
 private:
  std::size_t count_, padded_, m_;
  std::vector<double> rows_;
};

#endif
