/*
 * Bundles the arguments into a Problem that points at the caller's matrices, with m derived from
 * the candidates' layout and h from wb.
 */
#include "criteria/problem.h"

#include <cmath>

int parameter_dimension(const arma::mat& candidates, int matrix_mode) {
  if (matrix_mode == 0) return static_cast<int>(candidates.n_rows);
  // Seven rows have a root of about 2.65, so m = 3.
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(candidates.n_rows))));
}

Problem make_problem(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                     const arma::mat& infor0) {
  return Problem{p, &wb, matrix_mode, &candidates, &infor0, parameter_dimension(candidates, matrix_mode),
                 static_cast<int>(wb.n_rows)};
}
