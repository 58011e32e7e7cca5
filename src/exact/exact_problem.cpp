#include "exact/exact_problem.h"

#include <algorithm>

namespace {

// The diagonal of the candidates' mean point information; zero entries
// (parameters no candidate informs) take the largest entry, so a ridge built
// from it is positive.
arma::vec mean_information_diagonal(const arma::mat& X, int matrix_mode, int m) {
  arma::vec diag(static_cast<arma::uword>(m), arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    const double* x = X.colptr(j);
    for (int i = 0; i < m; ++i) diag[i] += matrix_mode == 0 ? x[i] * x[i] : x[i * m + i];
  }
  diag /= static_cast<double>(std::max<arma::uword>(X.n_cols, 1));
  const double largest = diag.max();
  for (auto& v : diag)
    if (!(v > 0.0)) v = largest > 0.0 ? largest : 1.0;
  return diag;
}

}  // namespace

ExactProblem make_exact_problem(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                const arma::mat& base, int runs, int max_count) {
  ExactProblem problem;
  static_cast<Problem&>(problem) = make_problem(p, wb, matrix_mode, candidates, base);
  problem.base = 0.5 * (base + base.t());
  problem.runs = runs;
  problem.max_count = max_count;
  problem.ridge_scale = mean_information_diagonal(candidates, matrix_mode, problem.m);
  return problem;
}

ExactProblem with_candidates(const ExactProblem& problem, const arma::mat& candidates) {
  ExactProblem sub = problem;
  sub.candidates = &candidates;
  return sub;
}
