#include "compound/compound_safe_inverse.h"

#include <algorithm>
#include <cmath>

namespace {

// inv(As) = inv(R) inv(R)' for As = R'R; the expression form of inv() raises
// "inv(): matrix is singular" when the triangular inverse fails.
arma::mat inverse_from_factor(const arma::mat& R) {
  const arma::mat Rinv = arma::inv(arma::trimatu(R));
  return Rinv * Rinv.t();
}

}  // namespace

arma::mat cmp_safe_inverse(const arma::mat& A) {
  const arma::mat As = 0.5 * (A + A.t());
  const arma::uword n = As.n_rows;
  if (n == 0) return arma::mat(0, 0);
  arma::mat R;
  if (arma::chol(R, As)) return inverse_from_factor(R);

  double eps = (std::abs(arma::trace(As)) / static_cast<double>(std::max<arma::uword>(n, 1)) + 1.0) * 1e-12;
  for (int attempt = 0; attempt < 12; ++attempt) {
    if (arma::chol(R, As + eps * arma::eye(n, n))) return inverse_from_factor(R);
    eps *= 10.0;
  }
  arma::mat out;
  if (arma::pinv(out, As)) return out;
  return arma::eye(n, n);
}
