#include "exact/pair_exchange.h"

#include <cmath>
#include <limits>

#include "common/form_kernels.h"
#include "common/quadratic_forms.h"
#include "common/threads.h"

bool pair_exchange_applies(const ExactProblem& problem) {
  return problem.matrix_mode == 0 && (problem.p == 0 || problem.p == 1);
}

PairPasses pair_passes(const ExactProblem& problem, const RunInformation& state) {
  const arma::mat& wb = *problem.wb;
  const arma::mat& X = *problem.candidates;
  PairPasses passes;
  const arma::mat B = wb * state.Minv;
  if (problem.p == 0) {
    arma::mat V = B * wb.t();
    V = 0.5 * (V + V.t());
    arma::mat Vinv;
    if (!arma::inv_sympd(Vinv, V)) Vinv = arma::pinv(V);
    passes.A = B.t() * Vinv * B;
    // With as many independent combinations as parameters, A is M^-1 itself.
    passes.g_is_d = wb.n_rows == wb.n_cols && arma::rank(wb) == wb.n_rows;
  } else {
    passes.A = B.t() * B;
  }
  passes.A = 0.5 * (passes.A + passes.A.t());
  passes.d.set_size(X.n_cols);
  candidate_quadratic_forms_into(state.Minv, X, false, passes.d.memptr());
  if (!passes.g_is_d) {
    passes.g.set_size(X.n_cols);
    candidate_quadratic_forms_into(passes.A, X, false, passes.g.memptr());
  }
  return passes;
}

double pair_leverage(const PairPasses& passes, arma::uword j) { return passes.d[j]; }

ExchangeChoice best_pair_exchange(const ExactProblem& problem, const RunInformation& state,
                                  const PairPasses& passes, const DesignRuns& design, arma::uword out) {
  const arma::mat& X = *problem.candidates;
  const arma::uword n = X.n_cols;
  const double h = static_cast<double>(problem.wb->n_rows);
  const arma::vec f_out = X.col(out);
  const arma::vec& g = passes.g_is_d ? passes.d : passes.g;
  // d(out, x) and g(out, x) for every candidate: inner products with fixed vectors.
  arma::vec cross_d(n), cross_g;
  const arma::vec a = state.Minv * f_out;
  column_inner_products(a.memptr(), a.n_elem, X.memptr(), n, cross_d.memptr(), kernel_threads());
  if (!passes.g_is_d) {
    cross_g.set_size(n);
    const arma::vec b = passes.A * f_out;
    column_inner_products(b.memptr(), b.n_elem, X.memptr(), n, cross_g.memptr(), kernel_threads());
  }
  const arma::vec& cg = passes.g_is_d ? cross_d : cross_g;
  const double d_out = passes.d[out], g_out = g[out];
  const double k22 = d_out - 1.0;
  ExchangeChoice best;
  double best_change = std::numeric_limits<double>::infinity();
  for (arma::uword j = 0; j < n; ++j) {
    if (j == out || !has_room(problem, design, j)) continue;
    const double k11 = 1.0 + passes.d[j], k12 = cross_d[j];
    const double det_k = k11 * k22 - k12 * k12;
    // -det K = det M' / det M: an exchange that leaves M singular is no exchange.
    if (!(-det_k > 1e-12 * k11)) continue;
    double change;
    if (problem.p == 0) {
      const double a11 = k11 - g[j], a12 = k12 - cg[j], a22 = k22 - g_out;
      const double ratio = (a11 * a22 - a12 * a12) / det_k;
      if (!(ratio > 0.0)) continue;
      change = std::log(ratio) / h;
    } else {
      change = -((k22 * g[j] - 2.0 * k12 * cg[j] + k11 * g_out) / det_k) / h;
    }
    if (change < best_change) {
      best_change = change;
      best.in = j;
      best.found = true;
    }
  }
  if (best.found) {
    best.out = out;
    best.loss = state.loss + best_change;
  }
  return best;
}
