#include "single/optimize_weights.h"

#include <numeric>

#include "common/linalg_errors.h"
#include "common/merge_support_points.h"
#include "criteria/criterion.h"
#include "criteria/design_information.h"
#include "single/reduce_support.h"

WeightedDesign optimize_weights(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                const arma::mat& infor0, int min_support) {
  const Problem problem = make_problem(p, wb, matrix_mode, candidates, infor0);
  const int m = problem.m;
  const arma::uword N = candidates.n_cols;
  // With two or more candidates the first use of infor0 is M(x) + infor0 in
  // the weight optimiser; with fewer, the criterion value checks it.
  if (N >= 2 && !base_information_fits(infor0, m)) fail_size_mismatch("addition", m, m, infor0.n_rows, infor0.n_cols);
  std::vector<int> support(N);
  std::iota(support.begin(), support.end(), 1);
  const arma::vec start(N, arma::fill::value(1.0 / static_cast<double>(N)));

  // The tolerance only matters to the line-search variant.
  const Support reduced = reduce_support(problem, support, start, min_support, 1e-8, WeightVariant::damped);
  const Support merged = merge_support_points(reduced.index, reduced.weight);
  const double value = criterion_value(p, merged.index, merged.weight, matrix_mode, candidates, m, wb, infor0);
  WeightedDesign out;
  static_cast<Support&>(out) = merged;
  out.value = value;
  return out;
}
