/*
 * Judges whether a loss justifies an exchange and applies one to the run list and the
 * per-candidate counts, which must agree.
 */
#include "exact/exchange_step.h"

#include <cmath>

bool improves(int p, double candidate_loss, double current_loss) {
  if (!std::isfinite(candidate_loss)) return false;
  if (!std::isfinite(current_loss)) return true;
  if (p == 0) return candidate_loss < current_loss - 1e-12;
  return candidate_loss < current_loss - 1e-12 * std::abs(current_loss);
}

// An emptied point stays listed with count 0 and a new one goes last, so the list may lose its
// ascending order.
void move_run(DesignRuns& design, arma::uword out, arma::uword in) {
  RunCounts& r = design.runs;
  for (std::size_t k = 0; k < r.point.size(); ++k) {
    if (r.point[k] == out) {
      --r.count[k];
      break;
    }
  }
  bool placed = false;
  for (std::size_t k = 0; k < r.point.size(); ++k) {
    if (r.point[k] == in) {
      ++r.count[k];
      placed = true;
      break;
    }
  }
  if (!placed) {
    r.point.push_back(in);
    r.count.push_back(1);
  }
  --design.count_of[out];
  ++design.count_of[in];
}
