// One exchange of the exact design: a run moved from a design point to a
// candidate, and the state both exchange searches share.
#ifndef QUILLON_EXACT_EXCHANGE_STEP_H
#define QUILLON_EXACT_EXCHANGE_STEP_H

#include <vector>

#include "exact/exact_problem.h"
#include "exact/run_information.h"

// The best exchange found for one design point: a run leaves candidate `out`
// and goes to candidate `in`; `loss` is the loss the design would have.
struct ExchangeChoice {
  bool found = false;
  arma::uword out = 0;
  arma::uword in = 0;
  double loss = 0.0;
};

// The design being improved: its runs per point, and the run count of every
// candidate (for the cap on runs per point).
struct DesignRuns {
  RunCounts runs;
  std::vector<int> count_of;  // one entry per candidate
};

// Whether a loss is an improvement worth an exchange on the current one: by
// more than 1e-12 on the log scale for D, relatively for the other orders.
bool improves(int p, double candidate_loss, double current_loss);

// Whether candidate j may take one more run.
inline bool has_room(const ExactProblem& problem, const DesignRuns& design, arma::uword j) {
  return design.count_of[j] < problem.max_count;
}

// Moves one run from candidate `out` to candidate `in`.
void move_run(DesignRuns& design, arma::uword out, arma::uword in);

#endif
