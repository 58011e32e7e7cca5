// The exact-design problem: how many runs at which candidates, under one
// criterion of the single-criterion engine.
#ifndef QUILLON_EXACT_EXACT_PROBLEM_H
#define QUILLON_EXACT_EXACT_PROBLEM_H

#include <cstdint>
#include <vector>

#include "arma.h"
#include "criteria/problem.h"

// Everything the exchange needs to know about the problem.  The criterion is
// that of the approximate designs (order p, combinations wb) applied to the
// information per run, M / runs, where M = runs * base + the sum of the
// runs' point information; base is the base information per run of this stage
// (for a prior experiment of n0 runs with per-run information M0:
// base = n0 / runs * M0), the shared problem's infor0.
struct ExactProblem : Problem {
  arma::mat base;            // m x m: the symmetric part of infor0
  int runs;                  // n
  int max_count;             // at most this many runs at one candidate
  arma::vec ridge_scale;     // m: the candidates' mean point information's diagonal, the scale of a ridge
};

// The exact problem of valid arguments (checked at the interface): the shared
// problem of wb, the candidates and the base information per run, for `runs`
// runs of at most `max_count` at one candidate.
ExactProblem make_exact_problem(int p, const arma::mat& wb, int matrix_mode, const arma::mat& candidates,
                                const arma::mat& base, int runs, int max_count);

// The same problem on other candidates (a working set of the same layout).
ExactProblem with_candidates(const ExactProblem& problem, const arma::mat& candidates);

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
