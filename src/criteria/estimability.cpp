/*
 * Tests whether S times its regularized inverse reproduces wb', relative to the size of wb.
 */
#include "criteria/estimability.h"

#include <algorithm>

#include "criteria/regularized_inverse.h"

bool combinations_estimable(int p, const arma::mat& wb, const arma::mat& S) {
  if (p < 0) return true;
  const arma::mat Sigma = regularized_inverse(S);
  const arma::mat R = S * Sigma * wb.t() - wb.t();
  // The floor keeps the tolerance positive when wb is all zeros.
  return R.is_finite() && arma::norm(R, "fro") <= 1e-6 * std::max(arma::norm(wb, "fro"), 1e-300);
}
