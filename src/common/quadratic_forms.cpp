#include "common/quadratic_forms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/form_kernels.h"
#include "common/linalg_errors.h"
#include "common/output_pages.h"
#include "common/threads.h"

namespace {

// About 256 KiB of products per block keeps the block in cache.
arma::uword block_columns(arma::uword rows) {
  return std::max<arma::uword>(64, 32768 / std::max<arma::uword>(rows, 1));
}

// x' A x for one column, as the matrix-vector product would give it.
double direct_form(const arma::mat& A, const double* x) {
  const arma::uword m = A.n_cols;
  double s = 0.0;
  for (arma::uword r = 0; r < m; ++r) {
    double y = 0.0;
    for (arma::uword c = 0; c < m; ++c) y += A.at(r, c) * x[c];
    s += x[r] * y;
  }
  return s;
}

// The direct pass: A times a block of candidates, then the column sums of the
// element-wise products.
void direct_forms(const arma::mat& A, const arma::mat& X, double* q) {
  const arma::uword m = X.n_rows, n = X.n_cols;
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
}

// Whether a pass is large enough for the factored form: the factorisation
// costs about m^3, the pass N m r.
bool worth_factoring(arma::uword m, arma::uword n) {
  const double work = static_cast<double>(n) * static_cast<double>(m) * static_cast<double>(m);
  return n >= 8 * static_cast<double>(m) && work >= 65536.0;
}

// (v - shift) * scale in place, as the kernels apply it.
void transform(const FormAffine& affine, double* q, arma::uword n) {
  if (affine.identity()) return;
  for (arma::uword j = 0; j < n; ++j) q[j] = (q[j] - affine.shift) * affine.scale;
}

void vector_mode_forms(const arma::mat& A, const arma::mat& X, double* q, const FormAffine& affine) {
  const arma::uword m = X.n_rows, n = X.n_cols;
  if (A.n_cols != m) fail_size_mismatch("matrix multiplication", A.n_rows, A.n_cols, m, n);
  if (m == 0 || n == 0 || A.n_rows != m) {
    // Only a 0-row A can get here with A.n_rows != m; its forms are all zero.
    std::fill(q, q + n, 0.0);
    transform(affine, q, n);
    return;
  }
  SymmetricFactor factor;
  if (worth_factoring(m, n) && factor_symmetric(A, factor) && factor.rank > 0) {
    factored_quadratic_forms(factor, A, X, q, affine.shift, affine.scale);
    return;
  }
  direct_forms(A, X, q);
  transform(affine, q, n);
}

}  // namespace

// Rank from which the triangular pass is the faster one (measured on AMD
// EPYC: 1.1x at rank 15, 1.3x at 25, 1.6x at 50; slower at 10 and below,
// where laying the candidates side by side costs more than it saves).
constexpr arma::uword kTriangularRank = 14;

bool factor_symmetric(const arma::mat& A, SymmetricFactor& factor) {
  const arma::uword m = A.n_rows;
  if (A.n_cols != m || !A.is_finite()) return false;
  const arma::mat S = 0.5 * (A + A.t());
  arma::vec lambda;
  arma::mat U;
  if (m == 0) {
    factor.Wt.zeros(0, 0);
    factor.sign.zeros(0);
    factor.rank = 0;
    return true;
  }
  if (!arma::eig_sym(lambda, U, S)) return false;
  const double largest = arma::abs(lambda).max();
  // Eigenvalues below this are rounding noise of the largest: dropping them
  // changes a form by no more than the rounding of x' A x itself.
  const double tol = static_cast<double>(m) * largest * std::numeric_limits<double>::epsilon();
  std::vector<arma::uword> kept;
  for (arma::uword i = 0; i < m; ++i)
    if (std::abs(lambda[i]) > tol) kept.push_back(i);
  const arma::uword rank = static_cast<arma::uword>(kept.size());
  const arma::uword padded = static_cast<arma::uword>(padded_rank(rank));
  factor.Wt.zeros(padded, m);
  factor.sign.zeros(padded);
  factor.rank = rank;
  bool positive = true, negative = true;
  for (arma::uword r = 0; r < rank; ++r) {
    const arma::uword i = kept[r];
    const double scale = std::sqrt(std::abs(lambda[i]));
    factor.Wt.row(r) = scale * U.col(i).t();
    factor.sign[r] = lambda[i] > 0 ? 1.0 : -1.0;
    positive &= lambda[i] > 0;
    negative &= lambda[i] < 0;
  }
  factor.uniform_sign = 0.0;
  factor.packed.reset();
  arma::mat Q, T;
  if (rank >= kTriangularRank && (positive || negative) && arma::qr_econ(Q, T, factor.Wt.rows(0, rank - 1)) && T.is_finite()) {
    factor.packed.set_size(packed_triangular_size(rank, m));
    pack_triangular(T.memptr(), rank, m, factor.packed.memptr());
    factor.uniform_sign = positive ? 1.0 : -1.0;
  }
  return true;
}

namespace {

// A candidate whose pass value is not finite, from A directly.
struct DirectRedo {
  const arma::mat* A;
  const arma::mat* X;
  FormAffine affine;
};

void redo_direct(void* context, std::size_t j, double* q) {
  const DirectRedo& redo = *static_cast<const DirectRedo*>(context);
  q[j] = direct_form(*redo.A, redo.X->colptr(j));
  transform(redo.affine, q + j, 1);
}

}  // namespace

void factored_quadratic_forms(const SymmetricFactor& factor, const arma::mat& A, const arma::mat& X, double* q,
                              double shift, double scale) {
  const arma::uword m = X.n_rows, n = X.n_cols;
  FormAffine affine;
  affine.shift = shift;
  affine.scale = scale;
  if (n == 0) return;
  if (m == 0 || factor.rank == 0) {
    std::fill(q, q + n, 0.0);
    transform(affine, q, n);
    return;
  }
  // A value that is not finite comes from a non-finite or huge candidate:
  // there the factored form and x' A x may disagree on Inf against NaN, so it
  // is recomputed from A (within the pass, while the chunk is in cache).
  DirectRedo redo{&A, &X, affine};
  if (factor.uniform_sign != 0.0) {
    triangular_forms(factor.packed.memptr(), factor.rank, m, factor.uniform_sign, X.memptr(), n, q,
                     kernel_threads(), affine, &redo_direct, &redo);
  } else {
    factored_forms(factor.Wt.memptr(), factor.sign.memptr(), factor.Wt.n_rows, m, X.memptr(), n, q,
                   kernel_threads(), affine, &redo_direct, &redo);
  }
}

void candidate_quadratic_forms_into(const arma::mat& A, const arma::mat& X, bool matrix_mode, double* q,
                                    double shift, double scale) {
  FormAffine affine;
  affine.shift = shift;
  affine.scale = scale;
  if (!matrix_mode) {
    vector_mode_forms(A, X, q, affine);
    return;
  }
  if (X.n_rows != A.n_elem) fail_size_mismatch("matrix multiplication", 1, A.n_elem, X.n_rows, X.n_cols);
  const arma::uword n = X.n_cols;
  if (X.n_rows == 0) {
    std::fill(q, q + n, 0.0);
    transform(affine, q, n);
    return;
  }
  // A small pass is one matrix-vector product.
  if (static_cast<double>(X.n_rows) * static_cast<double>(n) < 65536.0) {
    const arma::vec products = X.t() * arma::vectorise(A);
    std::copy(products.begin(), products.end(), q);
    transform(affine, q, n);
    return;
  }
  column_inner_products(A.memptr(), X.n_rows, X.memptr(), n, q, kernel_threads(), affine);
}

arma::vec candidate_quadratic_forms(const arma::mat& A, const arma::mat& X, bool matrix_mode) {
  arma::vec q(X.n_cols, arma::fill::none);
  prepare_output_pages(q.memptr(), q.n_elem * sizeof(double));
  candidate_quadratic_forms_into(A, X, matrix_mode, q.memptr());
  return q;
}
