/*
 * Adds one candidate's weighted information to M in place, taking the order from M itself.
 */
#include "criteria/point_information.h"

#include <algorithm>

void accumulate_point_information(arma::mat& M, double weight, const arma::mat& candidates, bool matrix_mode,
                                  arma::uword column) {
  const double* f = candidates.colptr(column);
  const arma::uword m = M.n_rows;
  if (!matrix_mode) {
    // Rank-one update, filled on both triangles.
    for (arma::uword c = 0; c < m; ++c) {
      const double wc = weight * f[c];
      double* out = M.colptr(c);
      for (arma::uword r = 0; r < m; ++r) out[r] += wc * f[r];
    }
    return;
  }
  const arma::uword count = std::min<arma::uword>(candidates.n_rows, m * m);
  const double half = 0.5 * weight;
  for (arma::uword k = 0; k < count; ++k) {
    // For m = 2, k = 1 is entry (1, 0): half goes there and half to (0, 1). On the diagonal both
    // additions hit the same entry, which gets the full weight.
    const arma::uword r = k % m, c = k / m;
    M.at(r, c) += half * f[k];
    M.at(c, r) += half * f[k];
  }
}
