// Starting designs of the exchange: the given start (the rounded approximate
// optimum) kept within the cap on runs per point, and random starts drawn
// from the approximate optimum's weights or uniformly from the candidates.
// Every draw comes from a private generator seeded by the caller, so the
// starts do not depend on anything but the seed.
#ifndef QUILLON_EXACT_EXACT_STARTS_H
#define QUILLON_EXACT_EXACT_STARTS_H

#include <cstdint>
#include <vector>

#include "exact/exact_problem.h"

// SplitMix64: small, fast and the same on every platform.
class StartGenerator {
 public:
  explicit StartGenerator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  double uniform();                      // in [0, 1)
  arma::uword below(arma::uword n);      // in 0, ..., n - 1
 private:
  std::uint64_t state_;
};

// The approximate design the random starts are drawn from (0-based points).
struct StartWeights {
  std::vector<arma::uword> point;
  std::vector<double> weight;
};

// The start with runs above the cap moved to points drawn from the weights.
RunCounts capped_start(const ExactProblem& problem, const RunCounts& start, const StartWeights& weights,
                       StartGenerator& rng);

// `runs` runs drawn from the weights (uniform = false) or uniformly from the
// candidates, within the cap.
RunCounts random_start(const ExactProblem& problem, const StartWeights& weights, bool uniform,
                       StartGenerator& rng);

#endif
