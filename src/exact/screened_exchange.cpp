/*
 * Searches exchanges in two stages: a cheap quadratic form ranks the candidates with room, then
 * the loss is recomputed in full for each shortlisted one replacing a run at a given point. One
 * screen serves many points, but its scores come from the state's inverse, so it goes stale once
 * the design changes.
 */
#include "exact/screened_exchange.h"

#include <algorithm>
#include <cmath>

#include "common/quadratic_forms.h"
#include "criteria/matrix_power.h"

namespace {

// The kernel of the sensitivity up to a positive factor: M^-1 wb' W wb M^-1
// with W = V^-1 for D and V^(p - 1) otherwise.
arma::mat sensitivity_direction(const ExactProblem& problem, const arma::mat& Minv) {
  const arma::mat& wb = *problem.wb;
  const arma::mat B = wb * Minv;
  arma::mat V = B * wb.t();
  V = 0.5 * (V + V.t());
  // For p = 1 the exponent is 0, so W is the identity and the kernel reduces to M^-1 wb' wb M^-1.
  const arma::mat W = problem.p == 0 ? matrix_power(V, -1) : matrix_power(V, static_cast<long long>(problem.p) - 1);
  arma::mat A = B.t() * W * B;
  return 0.5 * (A + A.t());
}

}  // namespace

Screen screen_candidates(const ExactProblem& problem, const RunInformation& state, const DesignRuns& design,
                         arma::uword keep) {
  const arma::mat& X = *problem.candidates;
  const arma::uword n = X.n_cols;
  const bool matrix_mode = problem.matrix_mode != 0;
  Screen screen;
  arma::vec score(n);
  candidate_quadratic_forms_into(sensitivity_direction(problem, state.Minv), X, matrix_mode, score.memptr());
  screen.leverage.set_size(n);
  candidate_quadratic_forms_into(state.Minv, X, matrix_mode, screen.leverage.memptr());
  std::vector<arma::uword> open;
  open.reserve(n);
  // Non-finite scores must go before sorting: a NaN would break the strict ordering that
  // partial_sort relies on.
  for (arma::uword j = 0; j < n; ++j)
    if (has_room(problem, design, j) && std::isfinite(score[j])) open.push_back(j);
  // Keeps begin() + keep within the list; with no open candidate the shortlist is empty.
  keep = std::min<arma::uword>(keep, open.size());
  // Largest score first; the earlier candidate on ties, so the choice is reproducible.
  auto better = [&](arma::uword a, arma::uword b) { return score[a] > score[b] || (score[a] == score[b] && a < b); };
  std::partial_sort(open.begin(), open.begin() + keep, open.end(), better);
  screen.best.assign(open.begin(), open.begin() + keep);
  return screen;
}

ExchangeChoice best_screened_exchange(const ExactProblem& problem, const RunInformation& state,
                                      const Screen& screen, arma::uword out) {
  ExchangeChoice best;
  // Taken out once for all trials. This matrix may be singular, but it is never inverted before a
  // candidate is added.
  const arma::mat without = state.M - candidate_information(problem, out);
  for (arma::uword j : screen.best) {
    if (j == out) continue;
    const arma::mat M = without + candidate_information(problem, j);
    const double loss = loss_of_information(problem, M);
    // The first trial is accepted whatever its loss, so the result can be worse than the current
    // design and found alone does not mean an improvement.
    if (!best.found || loss < best.loss) {
      best.found = true;
      best.out = out;
      best.in = j;
      best.loss = loss;
    }
  }
  return best;
}
