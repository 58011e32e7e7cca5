#include "common/quadratic_forms.h"

#include <algorithm>

#include "common/linalg_errors.h"

namespace {

// About 256 KiB of products per block keeps the block in cache.
arma::uword block_columns(arma::uword rows) {
  return std::max<arma::uword>(64, 32768 / std::max<arma::uword>(rows, 1));
}

arma::vec vector_mode_forms(const arma::mat& A, const arma::mat& X) {
  const arma::uword m = X.n_rows, n = X.n_cols;
  if (A.n_cols != m) fail_size_mismatch("matrix multiplication", A.n_rows, A.n_cols, m, n);
  arma::vec q(n, arma::fill::zeros);
  if (m == 0 || n == 0 || A.n_rows != m) {
    // Only a 0-row A can get here with A.n_rows != m; its forms are all zero.
    return q;
  }
  const arma::uword width = std::min(block_columns(m), n);
  arma::mat products(m, width);
  for (arma::uword first = 0; first < n; first += width) {
    const arma::uword count = std::min(width, n - first);
    // Views on the caller's memory: no copy of the candidates, no reallocation.
    const arma::mat block(const_cast<double*>(X.colptr(first)), m, count, false, true);
    arma::mat out(products.memptr(), m, count, false, true);
    out = A * block;
    for (arma::uword j = 0; j < count; ++j) {
      const double* x = block.colptr(j);
      const double* y = out.colptr(j);
      double s = 0.0;
      for (arma::uword r = 0; r < m; ++r) s += x[r] * y[r];
      q[first + j] = s;
    }
  }
  return q;
}

}  // namespace

arma::vec candidate_quadratic_forms(const arma::mat& A, const arma::mat& X, bool matrix_mode) {
  if (!matrix_mode) return vector_mode_forms(A, X);
  if (X.n_rows != A.n_elem) fail_size_mismatch("matrix multiplication", 1, A.n_elem, X.n_rows, X.n_cols);
  if (X.n_rows == 0) return arma::vec(X.n_cols, arma::fill::zeros);
  return X.t() * arma::vectorise(A);
}
