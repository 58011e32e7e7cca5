/*
 * Builds information matrices by accumulating weighted candidate contributions into a zeroed
 * matrix, with checks that raise the index failures without allocating one. information_matrix
 * passes each support entry to add_point_information, which validates the number and the order of
 * M before the shared accumulation writes to it.
 */
#include "criteria/design_information.h"

#include <cmath>
#include <stdexcept>

#include "common/linalg_errors.h"
#include "criteria/point_information.h"

arma::mat point_information(int matrix_mode, const arma::mat& candidates, int m, arma::uword column) {
  // The accumulation requires a valid column, so the bound is enforced before anything is
  // allocated.
  if (column >= candidates.n_cols) throw std::out_of_range("Mat::col(): index out of bounds");
  const arma::uword order = matrix_mode == 0 ? candidates.n_rows : static_cast<arma::uword>(m);
  arma::mat P(order, order, arma::fill::zeros);
  accumulate_point_information(P, 1.0, candidates, matrix_mode != 0, column);
  return P;
}

void add_point_information(arma::mat& M, double weight, int matrix_mode, const arma::mat& candidates,
                           int m, int number) {
  const arma::uword column = candidate_column(number, candidates.n_cols);
  // In vector mode the point information has the candidates' row count as order.
  const arma::uword order = matrix_mode == 0 ? candidates.n_rows : static_cast<arma::uword>(m);
  // The accumulation takes its order from M, so in vector mode a larger M would make it read past
  // the end of the candidate's column.
  if (M.n_rows != order || M.n_cols != order) fail_size_mismatch("addition", M.n_rows, M.n_cols, order, order);
  accumulate_point_information(M, weight, candidates, matrix_mode != 0, column);
}

arma::mat information_matrix(const std::vector<int>& idx, const arma::vec& w, int matrix_mode,
                             const arma::mat& candidates, int m) {
  const arma::uword order = static_cast<arma::uword>(m);
  arma::mat M(order, order, arma::fill::zeros);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    // The number is checked before the weight, so an entry bad in both fails on the number;
    // check_support keeps the same order.
    candidate_column(idx[i], candidates.n_cols);
    // Only a w shorter than idx fails; surplus weights are ignored.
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
