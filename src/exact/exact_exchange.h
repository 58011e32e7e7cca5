// The exact design of a given number of runs: exchange algorithm from several
// starts, the best design kept.
//
// From each start, the modified Fedorov exchange (Cook and Nachtsheim 1980;
// Atkinson, Donev and Tobias 2007, ch. 12) visits the design points in order
// of increasing leverage and moves one of their runs to the candidate that
// improves the criterion most, when that improves it; rounds repeat until no
// exchange improves the loss by more than a relative 1e-12.  The D- and
// A-type criteria with regressor vectors evaluate every candidate exactly
// (exact/pair_exchange.h); the others screen by sensitivity
// (exact/screened_exchange.h).
#ifndef QUILLON_EXACT_EXACT_EXCHANGE_H
#define QUILLON_EXACT_EXACT_EXCHANGE_H

#include <vector>

#include "exact/exact_problem.h"
#include "exact/exact_starts.h"

struct ExactResult {
  RunCounts design;                // the best design, points ascending
  double loss;                     // its loss (see RunInformation)
  bool singular;                   // its information needed the ridge
  std::vector<double> start_loss;  // the loss each start reached
  int best_start;                  // 0-based
  int exchanges;                   // exchanges accepted over all starts
};

// `start` is the first start; `weights` the approximate design the random
// starts are drawn from.
ExactResult exact_exchange(const ExactProblem& problem, const ExactSettings& settings, const RunCounts& start,
                           const StartWeights& weights);

#endif
