/*
 * Optimises design weights and takes out points whose weight has fallen below a small threshold,
 * by one of two removal loops. The entry function builds the information matrix of each point,
 * runs the Newton optimiser once, and passes support and weights to the loop of the chosen
 * variant. Each loop shrinks the support, then optimises again starting from the surviving
 * weights. Position i must mean the same point in the support, the weights and the information
 * matrices, so these change together.
 */
#include "single/reduce_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/linalg_errors.h"
#include "host.h"
#include "criteria/criterion.h"
#include "criteria/design_information.h"
#include "criteria/sensitivity.h"

namespace {

constexpr double kSmallWeight = 1e-6;

std::vector<arma::mat> support_information(const Problem& problem, const std::vector<int>& support) {
  std::vector<arma::mat> F;
  F.reserve(support.size());
  for (int number : support)
    F.push_back(point_information(problem.matrix_mode, *problem.candidates, problem.m,
                                  candidate_column(number, problem.candidates->n_cols)));
  return F;
}

// `support` holds valid candidate numbers here (F was built from it).
arma::vec optimise(const Problem& problem, const std::vector<int>& support, const std::vector<arma::mat>& F,
                   const arma::vec& start, WeightVariant variant) {
  arma::mat regressors;
  if (problem.matrix_mode == 0) {
    regressors.set_size(problem.candidates->n_rows, support.size());
    for (std::size_t i = 0; i < support.size(); ++i)
      regressors.col(i) = problem.candidates->col(static_cast<arma::uword>(support[i]) - 1u);
  }
  // The problem holds a pointer to the local regressors, which therefore have to live until
  // newton_weights returns; matrix mode passes null instead.
  const WeightProblem weights{problem, F, problem.matrix_mode == 0 ? &regressors : nullptr};
  return newton_weights(weights, start, variant);
}

// The support and weights without the given (ascending) positions.
void drop_positions(std::vector<int>& support, arma::vec& w, const std::vector<arma::uword>& drop) {
  std::vector<int> kept;
  std::vector<double> kept_w;
  // A single cursor walks through drop, which is why it must be ascending: dropping {1, 3} from
  // five points keeps positions 0, 2 and 4.
  std::size_t next = 0;
  for (arma::uword i = 0; i < support.size(); ++i) {
    if (next < drop.size() && drop[next] == i) {
      ++next;
      continue;
    }
    kept.push_back(support[i]);
    kept_w.push_back(w[i]);
  }
  support.swap(kept);
  w = arma::vec(kept_w);
}

double criterion_of(const Problem& problem, const std::vector<int>& support, const arma::vec& w) {
  return criterion_value(problem.p, support, w, problem.matrix_mode, *problem.candidates, problem.m, *problem.wb,
                         *problem.infor0);
}

void remove_damped(const Problem& problem, std::vector<int>& support, arma::vec& w, int min_support) {
  while (support.size() >= 2 && w.min() < kSmallWeight) {
    host::check_interrupt();
    // Signed comparison keeps a negative min_support from turning into a huge unsigned number;
    // removal may then go on down to one point.
    if (static_cast<long long>(min_support) >= static_cast<long long>(support.size())) return;
    drop_positions(support, w, {w.index_min()});
    // The optimiser recomputes the last weight from the others, so the removed
    // weight passes to the last point.
    if (support.size() >= 2)
      w = optimise(problem, support, support_information(problem, support), w, WeightVariant::damped);
  }
}

void remove_line_search(const Problem& problem, std::vector<int>& support, std::vector<arma::mat> F,
                        arma::vec& w, int min_support, double tol) {
  const long long ms = std::max(min_support, 1);
  while (ms < static_cast<long long>(support.size())) {
    if (!(w.min() < kSmallWeight)) return;
    host::check_interrupt();
    const arma::uword n = static_cast<arma::uword>(support.size());
    // Negative weights are cut to zero and the rest rescaled, so the sensitivities and z0 below
    // refer to a proper design.
    arma::vec clamped = arma::clamp(w, 0.0, std::numeric_limits<double>::infinity());
    clamped /= arma::accu(clamped);

    arma::mat M(problem.m, problem.m, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) M += clamped[i] * F[i];
    const SensitivityKernel kernel = sensitivity_kernel(problem.p, M + *problem.infor0, *problem.wb);
    // t is the weighted mean of tr(A F_i) over the design, so a point's sensitivity is its
    // difference from that mean, times the kernel's scale.
    const double t = arma::accu(M % kernel.A.t());

    std::vector<arma::uword> removal;
    for (arma::uword i = 0; i < n; ++i)
      if (w[i] < kSmallWeight && (arma::accu(kernel.A % F[i]) - t) * kernel.s <= tol) removal.push_back(i);
    if (removal.empty()) return;
    // The loop condition guarantees ms < n, so this cannot wrap: with n = 5 and ms = 3, at most
    // two points may go.
    const arma::uword room = n - static_cast<arma::uword>(ms);
    if (removal.size() > room) {
      // When there are too many, the smallest weights are selected first; the second sort restores
      // the ascending positions that drop_positions needs.
      std::sort(removal.begin(), removal.end(), [&](arma::uword a, arma::uword b) { return w[a] < w[b]; });
      removal.resize(room);
      std::sort(removal.begin(), removal.end());
    }

    const double z0 = criterion_of(problem, support, clamped);
    // With z0 = 2 a value up to 2.002001 passes. NaN and infinite values fail.
    auto acceptable = [&](double z1) {
      return std::abs(z1) <= std::numeric_limits<double>::max() && z1 <= z0 + 0.001 * std::abs(z0) + 1e-6;
    };
    // Works on copies, so a rejected trial leaves support and w as they were.
    auto trial = [&](const std::vector<arma::uword>& drop, std::vector<int>& trial_support, arma::vec& trial_w) {
      trial_support = support;
      trial_w = clamped;
      drop_positions(trial_support, trial_w, drop);
      trial_w /= arma::accu(trial_w);
      return acceptable(criterion_of(problem, trial_support, trial_w));
    };

    std::vector<int> next_support;
    arma::vec next_w;
    bool ok = trial(removal, next_support, next_w);
    if (!ok && removal.size() > 1) ok = trial({w.index_min()}, next_support, next_w);
    if (!ok) return;

    support.swap(next_support);
    // The matrices must match the shortened support before the optimiser and the next round index
    // them by position.
    F = support_information(problem, support);
    w = support.size() >= 2 ? optimise(problem, support, F, next_w, WeightVariant::line_search) : next_w;
  }
}

}  // namespace

Support reduce_support(const Problem& problem, std::vector<int> support, const arma::vec& start,
                       int min_support, double tol, WeightVariant variant) {
  arma::vec w;
  if (support.size() >= 2) {
    std::vector<arma::mat> F = support_information(problem, support);
    w = optimise(problem, support, F, start, variant);
    if (variant == WeightVariant::damped) remove_damped(problem, support, w, min_support);
    else remove_line_search(problem, support, std::move(F), w, min_support, tol);
  }
  // A lone point takes all the weight, including when the input had one point and the optimiser
  // did not run. An empty support returns empty weights.
  if (support.size() == 1) {
    w = arma::vec{1.0};
  } else if (!w.is_empty()) {
    w = arma::clamp(w, 1e-12, std::numeric_limits<double>::infinity());
    w /= arma::accu(w);
  }
  return {support, w};
}
