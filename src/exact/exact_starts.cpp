/*
 * Builds starting designs by placing runs one at a time in an ordered map from candidate to run
 * count, so a finished design lists distinct points in ascending order. Both kinds of start place
 * runs through the same capped step. They advance the caller's generator with each draw, so the
 * order of calls affects the designs as well as the seed.
 */
#include "exact/exact_starts.h"

#include <algorithm>
#include <map>

std::uint64_t StartGenerator::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The top 53 bits convert to double exactly, so the largest result is 1 - 2^-53, never 1.
double StartGenerator::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

arma::uword StartGenerator::below(arma::uword n) {
  // The remainder catches a product that rounds up to n; n must be positive.
  return static_cast<arma::uword>(uniform() * static_cast<double>(n)) % n;
}

namespace {

// Runs per point while a start is drawn.
using Tally = std::map<arma::uword, int>;

arma::uword draw_weighted(const StartWeights& weights, StartGenerator& rng) {
  double total = 0.0;
  for (double w : weights.weight) total += std::max(w, 0.0);
  // Walks the cumulative weights: with weights 1 and 3 and a uniform draw of 0.5, u goes from 2 to
  // 1 to -2, which picks the second point. Negative weights count as zero.
  double u = rng.uniform() * total;
  for (std::size_t k = 0; k < weights.point.size(); ++k) {
    u -= std::max(weights.weight[k], 0.0);
    if (u < 0.0) return weights.point[k];
  }
  // Reached through rounding, or when no weight is positive.
  return weights.point.back();
}

// One more run at a drawn point with room; after a few full draws, the next
// candidate with room after the drawn one.
void add_run(const ExactProblem& problem, const StartWeights& weights, bool uniform, StartGenerator& rng,
             Tally& tally) {
  const arma::uword n = problem.candidates->n_cols;
  const bool weighted = !uniform && !weights.point.empty();
  arma::uword j = 0;
  for (int attempt = 0; attempt < 32; ++attempt) {
    j = weighted ? draw_weighted(weights, rng) : rng.below(n);
    if (tally[j] < problem.max_count) {
      ++tally[j];
      return;
    }
  }
  // Scans from the last drawn candidate and wraps around; if every candidate is full, no run is
  // added.
  for (arma::uword step = 0; step < n; ++step) {
    const arma::uword k = (j + step) % n;
    auto it = tally.find(k);
    if (it == tally.end() || it->second < problem.max_count) {
      ++tally[k];
      return;
    }
  }
}

RunCounts from_tally(const Tally& tally) {
  RunCounts out;
  for (const auto& entry : tally) {
    if (entry.second <= 0) continue;
    out.point.push_back(entry.first);
    out.count.push_back(entry.second);
  }
  return out;
}

}  // namespace

RunCounts capped_start(const ExactProblem& problem, const RunCounts& start, const StartWeights& weights,
                       StartGenerator& rng) {
  Tally tally;
  int excess = 0;
  for (std::size_t k = 0; k < start.point.size(); ++k) {
    const int kept = std::min(start.count[k], problem.max_count);
    tally[start.point[k]] += kept;
    excess += start.count[k] - kept;
  }
  // A point listed twice can still exceed the cap: counts 2 and 2 under a cap of 3 leave one run
  // to move.
  for (auto& entry : tally) {
    if (entry.second > problem.max_count) {
      excess += entry.second - problem.max_count;
      entry.second = problem.max_count;
    }
  }
  for (int r = 0; r < excess; ++r) add_run(problem, weights, false, rng, tally);
  return from_tally(tally);
}

RunCounts random_start(const ExactProblem& problem, const StartWeights& weights, bool uniform,
                       StartGenerator& rng) {
  Tally tally;
  for (int r = 0; r < problem.runs; ++r) add_run(problem, weights, uniform, rng, tally);
  return from_tally(tally);
}
