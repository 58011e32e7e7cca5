#include "single/randomized_exchange.h"

#include <algorithm>
#include <iomanip>
#include <numeric>
#include <ostream>

#include "criteria/efficiency_bound.h"
#include "host.h"
#include "single/candidate_screening.h"
#include "single/certified_problem.h"
#include "criteria/criterion.h"
#include "criteria/estimability.h"
#include "single/random_generator.h"
#include "single/randomized_start.h"
#include "single/weight_polish.h"
#include "single/working_design.h"

using namespace certified;

namespace {

constexpr double kNegligibleWeight = 1e-6;

// The working design as the solver returns it: by candidate number, weights
// summing to 1.
Support final_design(const CertifiedProblem& pr, const WorkingDesign& design) {
  Support found;
  for (arma::uword c : design.col) found.index.push_back(static_cast<int>(c) + 1);
  found.weight = arma::vec(design.w);
  Support out = sorted_by_candidate(found);
  out.weight /= arma::accu(out.weight);
  return out;
}

// Its criterion value: the engine's, or for the linear criterion h / tr(S K),
// which needs no inverse.
double final_value(const CertifiedProblem& pr, const Support& s) {
  if (pr.linear) {
    arma::mat S = *pr.infor0;
    for (std::size_t i = 0; i < s.index.size(); ++i)
      add_point(S, s.weight[i], pr, static_cast<arma::uword>(s.index[i]) - 1u);
    return criterion_of_information(pr, S);
  }
  return criterion_value(pr.p, s.index, s.weight, pr.matrix_mode, *pr.candidates, pr.m, *pr.wb, *pr.infor0);
}

}  // namespace

CertifiedDesign randomized_exchange(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                    const arma::mat& infor0, const std::vector<int>& init_idx,
                                    const CertifiedSettings& settings) {
  const CertifiedProblem pr = make_certified_problem(p, wb, matrix_mode != 0, candidates, infor0);
  const arma::uword m = pr.m, N = pr.N;
  const double target = settings.efficiency;
  Generator rng(settings.seed);

  Screening screening;
  screening.may_delete = pr.deletion;
  const std::vector<arma::uword> start = start_columns(pr, init_idx, screening.passes);

  WorkingDesign design(pr);
  design.set(start, std::vector<double>(start.size(), 1.0 / static_cast<double>(start.size())));

  // The working set adds the 4m candidates of largest sensitivity to the
  // support (Harman, Filova and Richtarik's choice); the Newton polish runs
  // once the bound passes 1 - 1e-4, on at most 3m points.
  const std::size_t greedy = std::min<std::size_t>(N, 4 * m);
  const double polish_from = 1.0 - 1e-4;
  const std::size_t polish_limit = 3 * m;
  int iter = 0;
  double max_d = kInf, bound = 0.0;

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
  // A run whose bound, already within 1e-4 of 1, has not passed its best for
  // kStallIterations iterations has stalled: on an ill-conditioned problem
  // the bound can hover within rounding of a target it cannot certify, and
  // further iterations only repeat it. (A run that certifies nothing, such as
  // one with a parameter no candidate informs, runs to max_iter as before.)
  constexpr int kStallIterations = 50;
  double best_bound = -kInf;
  int best_iter = 0;
  while (true) {
    ++iter;
    host::check_interrupt();
    // Full pass: the sensitivity of every remaining candidate.
    const PassResult pass = full_pass(pr, design.information(), design.total(), target, screening);
    max_d = pass.max_d;
    bound = pass.bound;
    if (bound > best_bound) {
      best_bound = bound;
      best_iter = iter;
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
      polish_weights(design, pr, polish_limit);
      run_sweeps(design, pr, rng, target, screening.pass_cost);
      continue;
    }
    if (iter >= settings.max_iter || !pass.usable || (saved && iter >= trial_end) ||
        (best_bound >= 1.0 - 1e-4 && iter - best_iter >= kStallIterations)) {
      if (saved) {
        design.set(saved_col, saved_w);
        max_d = saved_max_d;
        bound = saved_bound;
      }
      break;
    }

    if (screening.may_delete && pass.certifiable && max_d > 0)
      remove_hopeless_candidates(pr, max_d, design.col, design.w, screening);

    // Working set: the support and the candidates of largest sensitivity.
    design.drop_zero_weights();
    design.append(best_new_candidates(screening, design.col, greedy));

    // Close to the optimum the polish (after the sweeps, which settle the
    // support) gives the high-precision weights.
    run_sweeps(design, pr, rng, target, screening.pass_cost);
    if (bound >= polish_from) polish_weights(design, pr, polish_limit);
  }

  design.drop_zero_weights();
  CertifiedDesign out;
  static_cast<Support&>(out) = final_design(pr, design);
  out.value = final_value(pr, out);
  out.max_d = max_d;
  out.efficiency = bound;
  out.iter = iter;
  out.passes = screening.passes;
  out.converged = bound >= target;
  return out;
}
