// The score of an exchange of one run at a design point for a candidate
// (exact/pair_exchange.h), and the running best candidate of every design
// point, with 256-bit vectors over the design points where the processor has
// them (common/kernel_dispatch.h).  Both versions do the same arithmetic in
// the same order (no fused multiply-adds): the same scores and the same bests.
#ifndef QUILLON_EXACT_PAIR_SCORES_H
#define QUILLON_EXACT_PAIR_SCORES_H

#include <cstddef>
#include <limits>

#include "arma.h"

// The terms of one exchange: K = [k11, k12; k12, k22] (k11 = 1 + d(in),
// k12 = d(in, out), k22 = d(out) - 1) and G = [g_in, g_cross; g_cross, g_out].
struct PairTerms {
  double k11, k12, k22, g_in, g_cross, g_out;
};

// The part of an exchange's loss change that decides between exchanges: the
// ratio det V' / det V for D (p = 0; smaller is better), the change of the
// loss times h for A (p = 1).  NaN when the exchange would leave M singular.
inline double pair_score(int p, const PairTerms& t) {
  const double det_k = t.k11 * t.k22 - t.k12 * t.k12;
  // -det K = det M' / det M: an exchange that leaves M singular is no exchange.
  if (!(-det_k > 1e-12 * t.k11)) return std::numeric_limits<double>::quiet_NaN();
  if (p == 0) {
    const double a11 = t.k11 - t.g_in, a12 = t.k12 - t.g_cross, a22 = t.k22 - t.g_out;
    const double ratio = (a11 * a22 - a12 * a12) / det_k;
    return ratio > 0.0 ? ratio : std::numeric_limits<double>::quiet_NaN();
  }
  return -(t.k22 * t.g_in - 2.0 * t.k12 * t.g_cross + t.k11 * t.g_out) / det_k;
}

// Candidate j (k11 = 1 + d(j), g_in = g(j)) against the k design points t:
// k12 = cross_d[t], g_cross = cross_g[t], k22 = k22[t], g_out = g_out[t].
// Where its score is below best[t] (and t != skip), best[t] becomes the
// score and in[t] becomes j.
void update_pair_bests(int p, std::size_t k, double k11, double g_in, const double* cross_d, const double* cross_g,
                       const double* k22, const double* g_out, std::size_t skip, arma::uword j, double* best,
                       arma::uword* in);

#endif
