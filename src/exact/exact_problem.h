// The exact-design problem: how many runs at which candidates, under one
// criterion of the single-criterion engine.
#ifndef QUILLON_EXACT_EXACT_PROBLEM_H
#define QUILLON_EXACT_EXACT_PROBLEM_H

#include <cstdint>
#include <vector>

#include "quillon_arma.h"

// Everything the exchange needs to know about the problem.  The criterion is
// that of the approximate designs (order p, combinations wb) applied to the
// information per run, M / runs, where M = runs * base + the sum of the
// runs' point information; base is the base information per run of this stage
// (for a prior experiment of n0 runs with per-run information M0:
// base = n0 / runs * M0).
struct ExactProblem {
  int p;                     // criterion order: 0 = D, 1 = A (also I and c), others phi_p
  const arma::mat* wb;       // h x m combinations of interest
  int matrix_mode;           // 0: columns are regressor vectors; otherwise stored m x m matrices
  const arma::mat* candidates;
  int m;                     // parameter dimension
  arma::mat base;            // m x m base information per run
  int runs;                  // n
  int max_count;             // at most this many runs at one candidate
  arma::vec ridge_scale;     // m: the candidates' mean point information's diagonal, the scale of a ridge
};

struct ExactSettings {
  int starts;               // number of starts (the first is the given start)
  std::uint64_t seed;       // seed of the random starts
  int max_exchanges;        // at most this many accepted exchanges per start
  bool verbose;             // one line per start
  double proven_loss;       // a design with at most this loss is certified optimal: no more starts (-inf: none)
};

// A design as distinct candidates (0-based, ascending) with their run counts.
struct RunCounts {
  std::vector<arma::uword> point;
  std::vector<int> count;
};

#endif
