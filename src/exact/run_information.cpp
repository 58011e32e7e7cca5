#include "exact/run_information.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "criteria/criterion.h"

arma::mat candidate_information(const ExactProblem& problem, arma::uword j) {
  const arma::mat& X = *problem.candidates;
  const arma::uword m = static_cast<arma::uword>(problem.m);
  if (problem.matrix_mode == 0) {
    const arma::vec f(const_cast<double*>(X.colptr(j)), m, false, true);
    return f * f.t();
  }
  const arma::mat P(const_cast<double*>(X.colptr(j)), m, m, false, true);
  return 0.5 * (P + P.t());
}

namespace {

// Inverse of a symmetric positive semi-definite M when it is nonsingular enough
// to use as it is: Cholesky succeeds and no parameter has less than a fraction
// 1e-12 of its information left once the others are accounted for (R_ii^2
// against M_ii, which does not depend on the parameters' scales).
bool plain_inverse(const arma::mat& M, arma::mat& Minv) {
  arma::mat R;
  if (!M.is_finite() || !arma::chol(R, M)) return false;
  for (arma::uword i = 0; i < M.n_rows; ++i) {
    const double r = R.at(i, i);
    if (!(r > 0.0) || r * r < 1e-12 * M.at(i, i)) return false;
  }
  const arma::mat Rinv = arma::inv(arma::trimatu(R));
  Minv = Rinv * Rinv.t();
  return Minv.is_finite();
}

}  // namespace

double loss_of_inverse(const ExactProblem& problem, const arma::mat& Minv) {
  const arma::mat& wb = *problem.wb;
  arma::mat V = wb * Minv * wb.t();
  V = 0.5 * (V + V.t());
  return criterion_of_covariance(problem.p, V, static_cast<double>(wb.n_rows));
}

double invert_information(const ExactProblem& problem, const arma::mat& M, arma::mat& Minv) {
  if (plain_inverse(M, Minv)) return 0.0;
  // A ridge far below the information one run can carry for each parameter:
  // the inverse stays accurate, and exchanges that complete the span win.
  const arma::vec ridge = 1e-9 * static_cast<double>(problem.runs) * problem.ridge_scale;
  const arma::mat regular = M + arma::diagmat(ridge);
  if (!arma::inv_sympd(Minv, regular)) Minv = arma::pinv(regular);
  Minv = 0.5 * (Minv + Minv.t());
  return ridge.max();
}

double loss_of_information(const ExactProblem& problem, const arma::mat& M) {
  arma::mat Minv;
  invert_information(problem, M, Minv);
  return loss_of_inverse(problem, Minv);
}

RunInformation run_information(const ExactProblem& problem, const RunCounts& design) {
  RunInformation state;
  state.M = problem.base * static_cast<double>(problem.runs);
  for (std::size_t k = 0; k < design.point.size(); ++k) {
    if (design.count[k] == 0) continue;
    state.M += static_cast<double>(design.count[k]) * candidate_information(problem, design.point[k]);
  }
  state.M = 0.5 * (state.M + state.M.t());
  state.ridge = invert_information(problem, state.M, state.Minv);
  state.loss = loss_of_inverse(problem, state.Minv);
  return state;
}
