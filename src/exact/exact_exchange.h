// The exact design of a given number of runs: exchange algorithm from several
// starts, the best design kept.
//
// From each start, runs are exchanged between design points and candidates
// while an exchange lowers the loss by more than a relative 1e-12 (1e-12 on
// the log scale for D).  For the D- and A-type criteria with regressor
// vectors (exact/pair_exchange.h) a round takes Fedorov's best exchange among
// the design points and a working set of the candidates with the best
// single-run gains until none improves (the k-exchange of Atkinson, Donev and
// Tobias 2007, ch. 12), then the best exchange over every candidate; the
// start ends when that finds none, so its design is a local optimum of the
// full exchange.  For D with every parameter of interest the working set is
// searched with cross terms kept by rank-two updates
// (exact/working_set_exchange.h) and the pass over every candidate is pruned
// by Fedorov's delta bound.  The other criteria screen the candidates by sensitivity
// (exact/screened_exchange.h).  Starts: the given one (the rounded
// approximate optimum), then random ones drawn from the approximate design's
// weights (exact/exact_starts.h).  The starts stop early once the best design
// is proven optimal: its loss reaches the settings' proven loss, or (D) it
// meets the equivalence theorem as an approximate design; or once three
// quarters of the starts asked for have found nothing better in a row, or six
// starts have reached the best design.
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
  int starts_made;                 // starts run (fewer than asked when a design was proven optimal)
  bool proven;                     // the best design was proven optimal
  int unimproved;                  // starts in a row at the end that found nothing better
  int repeats;                     // starts that reached the best design's loss
  const char* stopped;             // why the starts ended: "proven", "unimproved", "repeats" or "starts"
};

// `start` is the first start; `weights` the approximate design the random
// starts are drawn from.
ExactResult exact_exchange(const ExactProblem& problem, const ExactSettings& settings, const RunCounts& start,
                           const StartWeights& weights);

#endif
