/*
 * Exchanges support points until the largest sensitivity is no longer above tol or max_iter is
 * reached. appro_opt has a starting support weighted by reduce_support and merged; each round then
 * lets additions pick candidates, appends them and reduces and merges again. The sensitivities and
 * their maximum must be recomputed after every change of the design, because the loop test and
 * additions both read them.
 */
#include "single/exchange.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

#include "common/first_maximum.h"
#include "common/linalg_errors.h"
#include "common/merge_support_points.h"
#include "common/support.h"
#include "host.h"
#include "criteria/criterion.h"
#include "criteria/design_information.h"
#include "single/initial_extreme_design.h"
#include "single/reduce_support.h"
#include "criteria/sensitivity.h"

namespace {

// Candidates to append in one exchange step.
std::vector<int> additions(const arma::vec& d, const FirstMaximum& best, const std::vector<int>& support,
                           const ExchangeSettings& settings) {
  const int best_number = static_cast<int>(best.position + 1);
  const bool batch = settings.weight_method == 1 && settings.max_add > 1;
  if (!batch) return {best_number};
  // A fifth of the support, rounded down, then held between 1 and max_add: 17 points allow 3
  // additions, while 4 points give 0 and are raised to 1.
  long long k = static_cast<long long>(std::trunc(0.2 * static_cast<double>(support.size())));
  k = std::max(k, 1LL);
  k = std::min(k, static_cast<long long>(settings.max_add));
  if (k == 1) return {best_number};

  const arma::uvec order = arma::sort_index(d, "descend");  // "sort_index(): detected NaN"
  const std::unordered_set<int> current(support.begin(), support.end());
  std::vector<int> added;
  for (arma::uword q : order) {
    // Values descend, so the first one not above tol ends the scan. Points already in the support
    // are passed over without using up any of the k places.
    if (!(d[q] > settings.tol)) break;
    const int number = static_cast<int>(q + 1);
    if (current.count(number)) continue;
    added.push_back(number);
    if (static_cast<long long>(added.size()) == k) break;
  }
  // When every candidate above tol is already in the support, the best one is appended again, so
  // the result is never empty but may repeat a current number.
  if (added.empty()) added.push_back(best_number);
  return added;
}

}  // namespace

OptimalDesign appro_opt(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                        const arma::mat& infor0, const std::vector<int>& init_idx, const ExchangeSettings& settings) {
  const Problem problem = make_problem(p, wb, matrix_mode, candidates, infor0);
  const int m = problem.m;
  std::vector<int> support = init_idx;
  if (support.empty()) {
    if (matrix_mode != 0) throw std::runtime_error("matrix mode requires an explicit init_idx");
    if (candidates.n_rows < 2) throw std::out_of_range("Mat::rows(): indices out of bounds or incorrectly used");
    // The first regressor row (the intercept) is left out.
    support = initial_extreme_design(candidates, 1, 2 * (candidates.n_rows - 1));
  }
  if (!base_information_fits(infor0, m)) {
    // The first failure of the run: a support number outside the candidate set,
    // else M + infor0 (in the weight optimiser, or in the sensitivity with
    // fewer than two points), the m x m matrix named first either way.
    check_support(support, arma::vec(support.size(), arma::fill::zeros), candidates.n_cols);
    fail_size_mismatch("addition", m, m, infor0.n_rows, infor0.n_cols);
  }
  const arma::vec start(support.size(), arma::fill::value(1.0 / static_cast<double>(support.size())));
  const WeightVariant variant = settings.weight_method == 0 ? WeightVariant::damped : WeightVariant::line_search;

  Support design = reduce_support(problem, support, start, settings.min_support, settings.tol, variant);
  design = merge_support_points(design.index, design.weight);

  auto sensitivities = [&](const Support& s) {
    const arma::mat M = information_matrix(s.index, s.weight, matrix_mode, candidates, m);
    return sensitivity_vector(p, M, infor0, wb, candidates, matrix_mode);
  };
  arma::vec d = sensitivities(design);
  FirstMaximum best = first_maximum(d);
  // The starting design counts as the first iteration, so max_iter = 1 returns it without any
  // exchange.
  int iter = 1;

  while (best.value > settings.tol && iter < settings.max_iter) {
    host::check_interrupt();
    std::vector<int> next = design.index;
    const std::vector<int> added = additions(d, best, design.index, settings);
    next.insert(next.end(), added.begin(), added.end());
    arma::vec next_start(next.size(), arma::fill::zeros);
    // The old points come first in next, so their weights fill the head and the appended points
    // enter at zero, leaving the total weight unchanged.
    next_start.head(design.weight.n_elem) = design.weight;

    design = reduce_support(problem, next, next_start, settings.min_support, settings.tol, variant);
    design = merge_support_points(design.index, design.weight);
    d = sensitivities(design);
    best = first_maximum(d);
    ++iter;
    if (settings.verbose) {
      host::console() << "  iter " << iter << "   support " << design.index.size() << "   max d = " << best.value
                      << "\n" << std::flush;
    }
  }

  OptimalDesign out;
  // Only the Support base is assigned here; the remaining fields follow, and the criterion value
  // is computed from the sorted index and weights.
  static_cast<Support&>(out) = sorted_by_candidate(design);
  out.sensitivity = best.value;
  out.iter = iter;
  out.value = criterion_value(p, out.index, out.weight, matrix_mode, candidates, m, wb, infor0);
  return out;
}
