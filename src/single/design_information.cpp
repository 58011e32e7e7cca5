/*
 * Turns weighted candidate columns into an m x m information matrix. information_matrix starts
 * from zeros and passes each support number with its weight to add_point_information, which adds
 * that point's term in place; point_information builds the same term unweighted as a matrix of its
 * own. Mode 0 uses f f' for a column f, other modes read the column as a square matrix and use its
 * symmetric part.
 */
#include "single/design_information.h"

#include <cmath>
#include <stdexcept>

#include "common/linalg_errors.h"

int parameter_dimension(const arma::mat& candidates, int matrix_mode) {
  if (matrix_mode == 0) return static_cast<int>(candidates.n_rows);
  // A column holds the m * m entries of a square matrix, so 9 rows give m = 3; 8 rows also round
  // to 3.
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(candidates.n_rows))));
}

arma::mat point_information(int matrix_mode, const arma::mat& candidates, int m, arma::uword column) {
  const arma::vec f = candidates.col(column);  // bounds-checked by the library
  if (matrix_mode == 0) return f * f.t();
  const arma::uword order = static_cast<arma::uword>(m);
  arma::mat P(order, order, arma::fill::zeros);
  // A column shorter than m * m leaves the tail of P at zero and a longer one is cut off, so the
  // copy stays inside both buffers.
  const arma::uword count = std::min<arma::uword>(f.n_elem, P.n_elem);
  std::copy(f.memptr(), f.memptr() + count, P.memptr());
  return 0.5 * (P + P.t());
}

void add_point_information(arma::mat& M, double weight, int matrix_mode, const arma::mat& candidates,
                           int m, int number) {
  const arma::uword column = candidate_column(number, candidates.n_cols);
  const double* f = candidates.colptr(column);
  const arma::uword order = static_cast<arma::uword>(m);
  if (matrix_mode == 0) {
    const arma::uword L = candidates.n_rows;
    // The loops below write through raw column pointers, so a wrong size has to be caught first.
    if (M.n_rows != L || M.n_cols != L) fail_size_mismatch("addition", M.n_rows, M.n_cols, L, L);
    // Rank-one update w f f', filled on both triangles.
    for (arma::uword c = 0; c < L; ++c) {
      const double wc = weight * f[c];
      double* out = M.colptr(c);
      for (arma::uword r = 0; r < L; ++r) out[r] += wc * f[r];
    }
    return;
  }
  if (M.n_rows != order || M.n_cols != order) fail_size_mismatch("addition", M.n_rows, M.n_cols, order, order);
  const arma::uword count = std::min<arma::uword>(candidates.n_rows, order * order);
  const double half = 0.5 * weight;
  // Half the weight goes to an entry and half to its mirror, which adds w (P + P') / 2 without a
  // temporary; a diagonal entry is hit twice and gets its full weight. With order 3, k = 5 is row
  // 2, column 1.
  for (arma::uword k = 0; k < count; ++k) {
    const arma::uword r = k % order, c = k / order;
    M.at(r, c) += half * f[k];
    M.at(c, r) += half * f[k];
  }
}

arma::mat information_matrix(const std::vector<int>& idx, const arma::vec& w, int matrix_mode,
                             const arma::mat& candidates, int m) {
  const arma::uword order = static_cast<arma::uword>(m);
  arma::mat M(order, order, arma::fill::zeros);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    candidate_column(idx[i], candidates.n_cols);
    if (i >= w.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
    add_point_information(M, w[i], matrix_mode, candidates, m, idx[i]);
  }
  return M;
}

void check_support(const std::vector<int>& idx, const arma::vec& w, arma::uword n_candidates) {
  for (std::size_t i = 0; i < idx.size(); ++i) {
    candidate_column(idx[i], n_candidates);
    if (i >= w.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
  }
}

bool base_information_fits(const arma::mat& infor0, int m) {
  const arma::uword order = static_cast<arma::uword>(m);
  return infor0.n_rows == order && infor0.n_cols == order;
}
