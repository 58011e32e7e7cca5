#include "single/randomized_exchange.h"

#include <algorithm>
#include <iomanip>
#include <numeric>
#include <ostream>

#include "common/efficiency_bound.h"
#include "host.h"
#include "single/candidate_screening.h"
#include "single/certified_problem.h"
#include "single/criterion.h"
#include "single/estimability.h"
#include "single/random_generator.h"
#include "single/randomized_start.h"
#include "single/reduce_support.h"
#include "single/working_design.h"

using namespace certified;

namespace {

constexpr double kNegligibleWeight = 1e-6;
constexpr int kMaxSweeps = 8;

}  // namespace

CertifiedDesign randomized_exchange(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                    const arma::mat& infor0, const std::vector<int>& init_idx,
                                    const CertifiedSettings& settings) {
  const Problem pr = make_problem(p, wb, matrix_mode != 0, candidates, infor0);
  const arma::uword m = pr.m, N = pr.N;
  const double hd = static_cast<double>(pr.h);
  const double target = settings.efficiency;
  Generator rng(settings.seed);

  int passes = 0;
  std::vector<arma::uword> start;
  if (init_idx.empty()) {
    start = starting_support(pr, passes);
  } else {
    for (int number : init_idx) start.push_back(static_cast<arma::uword>(number) - 1u);
    std::sort(start.begin(), start.end());
    start.erase(std::unique(start.begin(), start.end()), start.end());
  }

  WorkingDesign design(pr);
  design.set(start, std::vector<double>(start.size(), 1.0 / static_cast<double>(start.size())));

  Alive alive;
  bool may_delete = pr.deletion;
  // The working set adds the 4m candidates of largest sensitivity to the
  // support (Harman, Filova and Richtarik's choice); the Newton polish runs
  // once the bound passes 1 - 1e-4, on at most 3m points.
  const std::size_t greedy = std::min<std::size_t>(N, 4 * m);
  const double polish_from = 1.0 - 1e-4;
  const std::size_t polish_limit = 3 * m;
  double pass_cost = 0.0;  // of the last pass, in the units of sweep_cost
  int iter = 0;
  double value = 0.0, max_d = kInf, bound = 0.0;
  arma::vec d;

  // Randomized exchanges on the working set, sweep by sweep while their
  // estimated cost stays below half the last pass's (so that neither part
  // dominates, and the run stays reproducible): the leading exchange between the
  // largest sensitivity and the support's smallest, then every support point
  // against every working-set point in random order.
  auto run_sweeps = [&]() {
    double spent = 0.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      if (sweep > 0 && spent > 0.5 * pass_cost) break;
      double v;
      const arma::vec dw = design.sensitivities(v);
      const double local = efficiency_bound(p, v, dw.max(), hd);
      if (sweep > 0 && local >= 1.0 - 0.1 * (1.0 - target) && combinations_estimable(p, wb, design.total())) break;
      std::size_t kmax = dw.index_max(), lmin = 0;
      double dmin = kInf;
      for (std::size_t i = 0; i < design.col.size(); ++i)
        if (design.w[i] > 0 && dw[i] < dmin) {
          dmin = dw[i];
          lmin = i;
        }
      design.exchange(kmax, lmin);
      std::vector<std::size_t> ks(design.col.size()), ls;
      std::iota(ks.begin(), ks.end(), 0);
      for (std::size_t i = 0; i < design.col.size(); ++i)
        if (design.w[i] > 0) ls.push_back(i);
      rng.shuffle(ks);
      rng.shuffle(ls);
      for (std::size_t l : ls)
        for (std::size_t k : ks)
          if (design.w[l] > 0) design.exchange(k, l);
      design.refresh();
      spent += sweep_cost(pr, ls.size() * ks.size());
    }
  };

  // Newton polish of the weights on the support and the working-set points
  // that could improve it, kept only when it improves the criterion (on nearly
  // parallel points the weight optimiser may stop on a split it cannot
  // resolve; the sweeps then still make progress).
  auto polish = [&]() {
    double before;
    const arma::vec dw = design.sensitivities(before);
    std::vector<int> numbers;
    std::vector<double> sw;
    for (std::size_t i = 0; i < design.col.size(); ++i)
      if (design.w[i] > 0 || dw[i] > 0) {
        numbers.push_back(static_cast<int>(design.col[i]) + 1);
        sw.push_back(design.w[i]);
      }
    if (pr.linear || numbers.size() < 2 || numbers.size() > polish_limit) return;
    const DesignProblem problem{p, wb, infor0, matrix_mode, candidates, static_cast<int>(m)};
    const Support s = reduce_support(problem, numbers, arma::vec(sw), 1, 0.0, WeightVariant::line_search);
    std::vector<arma::uword> cols;
    std::vector<double> weights;
    for (std::size_t i = 0; i < s.index.size(); ++i) {
      cols.push_back(static_cast<arma::uword>(s.index[i]) - 1u);
      // reduce_support keeps vanished weights at about 1e-12: they are zero here.
      weights.push_back(s.weight[i] > 2e-12 ? s.weight[i] : 0.0);
    }
    std::vector<arma::uword> old_col = design.col;
    std::vector<double> old_w = design.w;
    design.set(cols, weights);
    design.drop_zero_weights();
    double after;
    design.sensitivities(after);
    if (!(after <= before) && finite_number(before)) design.set(old_col, old_w);
  };

  // A certified design with negligible weights is tried again without them: at
  // most twice, and while iterations remain; the saved certified design comes
  // back when no certificate follows within a few iterations.
  constexpr int kTrialIterations = 8;
  int trials = 0, trial_end = 0;
  bool saved = false;
  std::vector<arma::uword> saved_col;
  std::vector<double> saved_w;
  double saved_max_d = 0.0, saved_bound = 0.0;
  auto negligible = [&](double v) { return v > 0 && v < kNegligibleWeight; };
  while (true) {
    ++iter;
    host::check_interrupt();
    // Full pass: the sensitivity of every remaining candidate.
    const SensitivityKernel kernel = kernel_of(pr, design.total());
    const double t = arma::accu(design.information() % kernel.A.t());
    value = criterion_of_information(pr, design.total());
    const bool usable = kernel.A.is_finite() && finite_number(kernel.s) && finite_number(t);
    const bool certifiable = combinations_estimable(p, wb, design.total());
    if (usable) {
      max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, alive, d);
      pass_cost = static_cast<double>(alive.count(N)) * static_cast<double>(pr.X.n_rows) * static_cast<double>(m);
      ++passes;
    } else {
      max_d = kInf;
    }
    bound = certifiable && finite_number(value) ? efficiency_bound(p, value, max_d, hd) : 0.0;

    if (bound >= target && !alive.everyone) {
      // The removed candidates are not in any optimal design, so the bound over
      // the rest already holds; the reported one covers every candidate.
      host::check_interrupt();
      const Alive all;
      arma::vec dall;
      max_d = alive_sensitivities(kernel.A, t, kernel.s, pr, all, dall);
      ++passes;
      bound = efficiency_bound(p, value, max_d, hd);
      if (bound < target) {
        alive = all;
        d = std::move(dall);
        may_delete = false;
      }
    }
    if (settings.verbose) {
      host::console() << "  iter " << iter << "   support " << std::count_if(design.w.begin(), design.w.end(), [](double v) { return v > 0; })
                      << "   efficiency >= " << std::setprecision(10) << bound << "\n"
                      << std::flush;
    }
    if (bound >= target) {
      if (trials >= 2 || iter >= settings.max_iter || !std::any_of(design.w.begin(), design.w.end(), negligible))
        break;
      saved = true;
      saved_col = design.col;
      saved_w = design.w;
      saved_max_d = max_d;
      saved_bound = bound;
      ++trials;
      trial_end = iter + kTrialIterations;
      for (double& v : design.w)
        if (v < kNegligibleWeight) v = 0.0;
      design.drop_zero_weights();
      design.refresh();
      polish();
      run_sweeps();
      continue;
    }
    if (iter >= settings.max_iter || !usable || (saved && iter >= trial_end)) {
      if (saved) {
        design.set(saved_col, saved_w);
        max_d = saved_max_d;
        bound = saved_bound;
      }
      break;
    }

    if (may_delete && certifiable && max_d > 0) remove_hopeless_candidates(pr, max_d, design.col, design.w, alive, d);

    // Working set: the support and the candidates of largest sensitivity.
    design.drop_zero_weights();
    std::vector<arma::uword> in_support = design.col;
    std::sort(in_support.begin(), in_support.end());
    std::vector<arma::uword> added;
    for (arma::uword i : top_candidates(d, alive, in_support, greedy)) added.push_back(alive.col(i));
    design.append(added);

    // Close to the optimum the polish (after the sweeps, which settle the
    // support) gives the high-precision weights.
    run_sweeps();
    if (bound >= polish_from) polish();
  }

  design.drop_zero_weights();
  Support found;
  for (arma::uword c : design.col) found.index.push_back(static_cast<int>(c) + 1);
  found.weight = arma::vec(design.w);
  CertifiedDesign out;
  static_cast<Support&>(out) = sorted_by_candidate(found);
  out.weight /= arma::accu(out.weight);
  if (pr.linear) {
    arma::mat S = infor0;
    for (std::size_t i = 0; i < out.index.size(); ++i)
      add_point(S, out.weight[i], pr, static_cast<arma::uword>(out.index[i]) - 1u);
    out.value = criterion_of_information(pr, S);
  } else {
    out.value = criterion_value(p, out.index, out.weight, matrix_mode, candidates, static_cast<int>(m), wb, infor0);
  }
  out.max_d = max_d;
  out.efficiency = bound;
  out.iter = iter;
  out.passes = passes;
  out.converged = bound >= target;
  return out;
}
