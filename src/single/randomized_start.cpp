/*
 * Chooses the candidate columns on which the exchange solver first puts weight. A caller's list is
 * merely turned into sorted distinct columns, while an empty list leads to a search. The search
 * gathers regressor extremes in vector mode, then adds a column per round along the directions in
 * which the equally weighted information matrix is close to singular. Reads of the whole candidate
 * set are added to the caller's pass counter.
 */
#include "single/randomized_start.h"

#include <algorithm>
#include <cmath>

#include "common/quadratic_forms.h"
#include "host.h"

namespace certified {

namespace {

// Columns read between two interrupt checks in the scan for extremes.
constexpr arma::uword kScanBlock = 65536;

}  // namespace

std::vector<arma::uword> starting_support(const CertifiedProblem& pr, int& passes) {
  std::vector<arma::uword> chosen;
  if (!pr.matrix_mode) {
    const arma::uword m = pr.m;
    std::vector<double> lo(m, kInf), hi(m, -kInf);
    std::vector<arma::uword> at_lo(m, 0), at_hi(m, 0);
    for (arma::uword first = 0; first < pr.N; first += kScanBlock) {
      host::check_interrupt();
      const arma::uword last = std::min(pr.N, first + kScanBlock);
      for (arma::uword j = first; j < last; ++j) {
        const double* f = pr.candidates->colptr(j);
        for (arma::uword r = 0; r < m; ++r) {
          // A NaN entry fails both comparisons and so cannot become an extreme.
          if (f[r] < lo[r]) {
            lo[r] = f[r];
            at_lo[r] = j;
          }
          if (f[r] > hi[r]) {
            hi[r] = f[r];
            at_hi[r] = j;
          }
        }
      }
    }
    ++passes;
    chosen.insert(chosen.end(), at_lo.begin(), at_lo.end());
    chosen.insert(chosen.end(), at_hi.begin(), at_hi.end());
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  for (arma::uword c : chosen) check_column(pr, c);
  // The limit of m + 1 rounds ends the loop even if rounding keeps S looking singular.
  for (arma::uword round = 0; round <= pr.m; ++round) {
    arma::mat S = *pr.infor0;
    for (arma::uword c : chosen) add_point(S, 1.0 / static_cast<double>(std::max<std::size_t>(chosen.size(), 1)), pr, c);
    S = 0.5 * (S + S.t());
    arma::vec lambda;
    arma::mat Q;
    if (!arma::eig_sym(lambda, Q, S)) break;
    const double top = lambda.is_empty() ? 0.0 : std::max(std::abs(lambda.max()), std::abs(lambda.min()));
    // The cut is relative to the largest eigenvalue magnitude: with top = 100, eigenvalues up to
    // 1e-7 count as null directions.
    const arma::uvec small = arma::find(lambda <= 1e-9 * std::max(top, 1e-300));
    if (small.n_elem == 0 && !chosen.empty()) break;
    // Without a null space (base information alone is nonsingular) any point
    // with information will do: take the largest trace.
    const arma::mat N0 = small.n_elem ? arma::mat(Q.cols(small)) : arma::mat(arma::eye(pr.m, pr.m));
    // A projects onto those directions, so f'Af is the squared length of the part of f the present
    // points do not cover.
    const arma::mat A = N0 * N0.t();
    host::check_interrupt();
    arma::vec q = candidate_quadratic_forms(A, *pr.candidates, pr.matrix_mode);
    ++passes;
    if (!q.is_finite()) fail_non_finite();
    // Excludes the points already held, so index_max looks for a new one.
    for (arma::uword c : chosen) q[c] = -kInf;
    const arma::uword best = q.index_max();
    if (!(q[best] > 1e-12 * std::max(top, 1.0)) && !chosen.empty()) break;  // nothing adds a direction
    chosen.push_back(best);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  // A failed eigendecomposition in the first round can leave nothing chosen, and the solver
  // divides by the number of start columns.
  if (chosen.empty()) chosen.push_back(0);
  return chosen;
}

std::vector<arma::uword> start_columns(const CertifiedProblem& pr, const std::vector<int>& init_idx, int& passes) {
  if (init_idx.empty()) return starting_support(pr, passes);
  std::vector<arma::uword> start;
  for (int number : init_idx) start.push_back(static_cast<arma::uword>(number) - 1u);
  // Repeats collapse, so a column gets one share of the starting weight: {5, 2, 5} becomes columns
  // {1, 4}.
  std::sort(start.begin(), start.end());
  start.erase(std::unique(start.begin(), start.end()), start.end());
  return start;
}

}  // namespace certified
