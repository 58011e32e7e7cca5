#include "exact/exact_exchange.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>

#include "exact/exchange_step.h"
#include "exact/pair_exchange.h"
#include "exact/run_information.h"
#include "exact/screened_exchange.h"
#include "exact/working_set_exchange.h"
#include "exact/start_threads.h"
#include "common/threads.h"
#include "host.h"

namespace {

// Passes over fewer than this many multiply-adds (N m^2) run on one thread.
// The exchange makes many passes in a row with serial work between them;
// below this size, waking and joining the threads for each pass costs more
// than it saves, and far more when the cores are busy with other work.
const double kThreadedWork = 67108864.0;

// Sets the kernel's thread count for a run and restores it on every exit.
class KernelThreadScope {
 public:
  explicit KernelThreadScope(int threads) : saved_(kernel_threads()) { set_kernel_threads(threads); }
  ~KernelThreadScope() { set_kernel_threads(saved_); }
 private:
  int saved_;
};

// Candidates evaluated exactly per design point when screening.
const arma::uword kScreened = 16;

void forget_runs(DesignRuns& design) {
  for (arma::uword j : design.runs.point) design.count_of[j] = 0;
}

RunCounts compact(const RunCounts& runs) {
  std::vector<std::size_t> order(runs.point.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return runs.point[a] < runs.point[b]; });
  RunCounts out;
  for (std::size_t k : order) {
    if (runs.count[k] <= 0) continue;
    out.point.push_back(runs.point[k]);
    out.count.push_back(runs.count[k]);
  }
  return out;
}

// Makes an exchange when its predicted loss is an improvement and the design's
// own loss, recomputed, confirms it.
bool try_exchange(const ExactProblem& problem, const ExchangeChoice& choice, DesignRuns& design,
                  RunInformation& state) {
  if (!choice.found || !improves(problem.p, choice.loss, state.loss)) return false;
  move_run(design, choice.out, choice.in);
  RunInformation next = run_information(problem, design.runs);
  if (!improves(problem.p, next.loss, state.loss)) {
    move_run(design, choice.in, choice.out);
    return false;
  }
  state = std::move(next);
  return true;
}

// The design points, least leverage first: their runs are the likeliest to move.
std::vector<arma::uword> points_by_leverage(const DesignRuns& design, const arma::vec& leverage) {
  std::vector<arma::uword> order;
  for (std::size_t k = 0; k < design.runs.point.size(); ++k)
    if (design.runs.count[k] > 0) order.push_back(design.runs.point[k]);
  std::stable_sort(order.begin(), order.end(), [&](arma::uword a, arma::uword b) { return leverage[a] < leverage[b]; });
  return order;
}

// Fedorov's exchange on a small candidate set: the best pair over all design
// points and all candidates, until none improves.
int fedorov_exchanges(const ExactProblem& problem, int budget, DesignRuns& design, RunInformation& state) {
  int exchanges = 0;
  std::vector<arma::uword> all(problem.candidates->n_cols);
  std::iota(all.begin(), all.end(), 0);
  while (exchanges < budget) {
    start_checkpoint();
    design.runs = compact(design.runs);
    const PairPasses passes = pair_passes(problem, state);
    const std::vector<arma::uword> outs = points_by_leverage(design, passes.d);
    if (!try_exchange(problem, best_pair_in(problem, state, passes, design, outs, all), design, state)) break;
    ++exchanges;
  }
  return exchanges;
}

// Exchanges on the working set of the current design (its points and the
// candidates with the largest d), the set chosen anew after each pass that
// made an exchange, until a pass makes none.
int improve_on_working_sets(const ExactProblem& problem, int budget, DesignRuns& design, RunInformation& state,
                            PairPasses& passes, std::vector<double>& scratch, std::vector<arma::uword>& extra) {
  const arma::uword promising = std::max<arma::uword>(400, 40 * static_cast<arma::uword>(problem.m));
  int exchanges = 0;
  while (exchanges < budget) {
    start_checkpoint();
    std::vector<arma::uword> work = largest_d_candidates(problem, passes, design, promising, scratch);
    work.insert(work.end(), design.runs.point.begin(), design.runs.point.end());
    work.insert(work.end(), extra.begin(), extra.end());
    extra.clear();
    std::sort(work.begin(), work.end());
    work.erase(std::unique(work.begin(), work.end()), work.end());
    const int made = working_set_exchanges(problem, work, budget - exchanges, design, state);
    design.runs = compact(design.runs);
    if (made > 0) passes = pair_passes(problem, state);
    exchanges += made;
    if (made == 0) break;
  }
  return exchanges;
}

// D with every parameter of interest: exchanges on working sets, then
// Fedorov's best pair over all candidates (bounded by the leverages); an
// exchange found there starts the working sets again, and a pass that finds
// none certifies that no exchange improves the design.
int improve_by_bounded_pairs(const ExactProblem& problem, const ExactSettings& settings, DesignRuns& design,
                             RunInformation& state, double& largest_d) {
  int exchanges = 0;
  int rounds = 0;
  design.runs = compact(design.runs);
  PairPasses passes = pair_passes(problem, state);
  std::vector<double> scratch;
  scratch.reserve(problem.candidates->n_cols);
  // The best partners the pass over all candidates found for the design's
  // points join the next working set: with few runs per parameter the
  // candidates of largest d are not the ones that pair best.
  std::vector<arma::uword> partners;
  while (exchanges < settings.max_exchanges) {
    ++rounds;
    exchanges += improve_on_working_sets(problem, settings.max_exchanges - exchanges, design, state, passes, scratch,
                                         partners);
    const std::vector<arma::uword> above = candidates_above(problem, passes, design);
    const ExchangeChoice best =
        best_pair_bounded(problem, state, passes, design, points_by_leverage(design, passes.d), above, &partners);
    if (exchanges >= settings.max_exchanges) break;
    const arma::mat Minv_before = state.Minv;
    const double ridge_before = state.ridge;
    if (!try_exchange(problem, best, design, state)) break;
    ++exchanges;
    design.runs = compact(design.runs);
    // One exchange changes the inverse by rank two (with the same ridge, if any).
    if (state.ridge == ridge_before) update_d_after_exchange(problem, Minv_before, best.in, best.out, passes);
    else passes = pair_passes(problem, state);
  }
  largest_d = passes.d.max();
  design.runs = compact(design.runs);
  if (settings.verbose) host::console() << "  " << rounds << " rounds over all candidates" << std::endl;
  return exchanges;
}

// Pair exchanges in two levels (after the k-exchange of Atkinson, Donev and
// Tobias): Fedorov's exchange among the design points and the candidates
// whose single added run would gain most, then one pass per design point over
// every candidate; an improvement found there starts the next round, and a
// round that finds none certifies that no exchange improves the design.
int improve_by_pairs(const ExactProblem& problem, const ExactSettings& settings, DesignRuns& design,
                     RunInformation& state) {
  const arma::mat& X = *problem.candidates;
  const arma::uword promising = std::max<arma::uword>(400, 40 * static_cast<arma::uword>(problem.m));
  int exchanges = 0;
  int rounds = 0;
  while (exchanges < settings.max_exchanges) {
    start_checkpoint();
    ++rounds;
    design.runs = compact(design.runs);
    PairPasses passes = pair_passes(problem, state);
    // The working set: the promising candidates and the design's points.
    std::vector<arma::uword> work = promising_candidates(problem, passes, design, promising);
    work.insert(work.end(), design.runs.point.begin(), design.runs.point.end());
    std::sort(work.begin(), work.end());
    work.erase(std::unique(work.begin(), work.end()), work.end());
    if (work.size() < X.n_cols) {
      const arma::mat Xw = X.cols(arma::uvec(work));
      const ExactProblem sub = with_candidates(problem, Xw);
      DesignRuns local;
      local.count_of.assign(work.size(), 0);
      for (std::size_t k = 0; k < design.runs.point.size(); ++k) {
        const arma::uword at = static_cast<arma::uword>(
            std::lower_bound(work.begin(), work.end(), design.runs.point[k]) - work.begin());
        local.runs.point.push_back(at);
        local.runs.count.push_back(design.runs.count[k]);
        local.count_of[at] = design.runs.count[k];
      }
      const int made = fedorov_exchanges(sub, settings.max_exchanges - exchanges, local, state);
      if (made > 0) {
        exchanges += made;
        for (arma::uword j : design.runs.point) design.count_of[j] = 0;
        design.runs = RunCounts();
        local.runs = compact(local.runs);
        for (std::size_t k = 0; k < local.runs.point.size(); ++k) {
          design.runs.point.push_back(work[local.runs.point[k]]);
          design.runs.count.push_back(local.runs.count[k]);
          design.count_of[work[local.runs.point[k]]] = local.runs.count[k];
        }
        state = run_information(problem, design.runs);
        passes = pair_passes(problem, state);
      }
    }
    // Fedorov's step on the whole candidate set: the best pair of all.
    const ExchangeChoice best = best_pair_over_all(problem, state, passes, design, points_by_leverage(design, passes.d));
    if (!try_exchange(problem, best, design, state)) break;
    ++exchanges;
  }
  design.runs = compact(design.runs);
  if (settings.verbose) host::console() << "  " << rounds << " rounds over all candidates" << std::endl;
  return exchanges;
}

// Screened exchanges: per design point, the best of the screened candidates.
int improve_by_screening(const ExactProblem& problem, const ExactSettings& settings, DesignRuns& design,
                         RunInformation& state) {
  int exchanges = 0;
  bool changed = true;
  while (changed && exchanges < settings.max_exchanges) {
    changed = false;
    design.runs = compact(design.runs);
    Screen screen = screen_candidates(problem, state, design, kScreened);
    for (arma::uword out : points_by_leverage(design, screen.leverage)) {
      start_checkpoint();
      if (design.count_of[out] == 0) continue;
      if (!try_exchange(problem, best_screened_exchange(problem, state, screen, out), design, state)) continue;
      ++exchanges;
      changed = true;
      if (exchanges >= settings.max_exchanges) break;
      screen = screen_candidates(problem, state, design, kScreened);
    }
  }
  design.runs = compact(design.runs);
  return exchanges;
}

// Improves the design in place; returns the exchanges made.  `largest_d`:
// the largest d(x) over the candidates at the design found, when known (NaN
// otherwise).
int improve(const ExactProblem& problem, const ExactSettings& settings, DesignRuns& design, RunInformation& state,
            double& largest_d) {
  largest_d = std::numeric_limits<double>::quiet_NaN();
  if (delta_bound_applies(problem)) return improve_by_bounded_pairs(problem, settings, design, state, largest_d);
  return pair_exchange_applies(problem) ? improve_by_pairs(problem, settings, design, state)
                                        : improve_by_screening(problem, settings, design, state);
}

// Starts that reach the best design found end the search once there are this
// many of them.
const int kRepeats = 6;

// Whether two starts reached the same loss (to 1e-9, relatively for orders
// other than D).
bool same_loss(int p, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  return std::abs(a - b) <= 1e-9 * (p == 0 ? 1.0 : std::abs(b));
}

// Whether the design, taken as an approximate design, meets the equivalence
// theorem for D to within 1e-12 (its certified efficiency against the
// approximate optimum, and hence against the best exact design, is 1): the
// largest runs * d(x) is at most m.  Without base information only (with it
// the sensitivity has another form).
bool equivalence_proves(const ExactProblem& problem, double largest_d) {
  if (!std::isfinite(largest_d) || arma::any(arma::vectorise(problem.base) != 0.0)) return false;
  const double m = static_cast<double>(problem.m);
  return static_cast<double>(problem.runs) * largest_d - m <= 1e-12 * m;
}

// What one start reached.
struct StartOutcome {
  RunCounts design;
  double loss = 0.0;
  bool singular = false;
  int exchanges = 0;
  double largest_d = 0.0;
};

// Helpers run starts only when a start takes at least this long (measured on
// the first): below it, starting a thread costs more than it saves.
const std::chrono::microseconds kStartWorth(500);

}  // namespace

ExactResult exact_exchange(const ExactProblem& problem, const ExactSettings& settings, const RunCounts& start,
                           const StartWeights& weights) {
  const double work = static_cast<double>(problem.candidates->n_cols) * problem.m * problem.m;
  // A small problem keeps its passes on one thread and runs starts on two
  // instead (one progress line per start needs them in order on one thread).
  const bool small = work < kThreadedWork;
  const bool helper = small && kernel_threads() > 1 && !settings.verbose;
  const KernelThreadScope threads(small ? 1 : kernel_threads());
  ExactResult result;
  result.best_start = -1;
  result.exchanges = 0;
  result.singular = false;
  result.starts_made = 0;
  result.proven = false;
  result.stopped = "starts";
  // A workspace per thread: the run counts of every candidate (sized on first use).
  std::vector<DesignRuns> workspace(2);

  auto compute = [&](int s, int worker) {
    DesignRuns& design = workspace[static_cast<std::size_t>(worker)];
    if (design.count_of.size() != problem.candidates->n_cols) design.count_of.assign(problem.candidates->n_cols, 0);
    // Each start has a generator of its own: a start does not depend on how the others went.
    StartGenerator rng(settings.seed + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(s));
    const RunCounts first = s == 0 ? capped_start(problem, start, weights, rng)
                                   : random_start(problem, weights, weights.point.empty(), rng);
    forget_runs(design);
    design.runs = first;
    for (std::size_t k = 0; k < first.point.size(); ++k) design.count_of[first.point[k]] += first.count[k];
    RunInformation state = run_information(problem, design.runs);
    StartOutcome outcome;
    outcome.exchanges = improve(problem, settings, design, state, outcome.largest_d);
    outcome.design = design.runs;
    outcome.loss = state.loss;
    outcome.singular = state.ridge > 0;
    return outcome;
  };

  // The search ends when three quarters of the starts asked for in a row find
  // nothing better, or when kRepeats starts have reached the best design: the
  // random starts have stopped finding better optima.
  // (In 64 bits: starts may be as large as an int.)
  const int patience = static_cast<int>(std::max(1LL, (3LL * settings.starts + 3) / 4));
  int since_better = 0;
  int repeats = 0;
  auto accept = [&](int s, StartOutcome outcome) {
    result.exchanges += outcome.exchanges;
    result.start_loss.push_back(outcome.loss);
    if (settings.verbose) {
      host::console() << "start " << (s + 1) << ": loss " << std::setprecision(10) << outcome.loss
                      << (outcome.singular ? " (singular)" : "") << std::endl;
    }
    // A singular design may be the best (c-optimal designs often are); one
    // that cannot estimate the combinations has a huge loss through the ridge.
    const bool better = result.best_start < 0 || improves(problem.p, outcome.loss, result.loss);
    if (better) {
      result.design = std::move(outcome.design);
      result.loss = outcome.loss;
      result.singular = outcome.singular;
      result.best_start = s;
    }
    result.starts_made = s + 1;
    since_better = better ? 0 : since_better + 1;
    repeats = better ? 1 : repeats + (same_loss(problem.p, outcome.loss, result.loss) ? 1 : 0);
    if (!result.singular &&
        (result.loss <= settings.proven_loss || (better && equivalence_proves(problem, outcome.largest_d)))) {
      result.proven = true;
      result.stopped = "proven";
      return false;
    }
    if (s + 1 < settings.starts && since_better >= patience) {
      result.stopped = "unimproved";
      return false;
    }
    if (s + 1 < settings.starts && repeats >= kRepeats) {
      result.stopped = "repeats";
      return false;
    }
    return true;
  };
  run_starts<StartOutcome>(std::max(settings.starts, 1), helper, kStartWorth, compute, accept);

  result.unimproved = since_better;
  result.repeats = repeats;
  if (result.singular) {
    // The ridge that guided the search leaves its trace in the loss; on the
    // range of M the pseudo-inverse gives the loss itself.
    const RunInformation best = run_information(problem, result.design);
    result.loss = loss_of_inverse(problem, arma::pinv(best.M));
  }
  return result;
}
