#include "criteria/regularized_inverse.h"

#include <cmath>

arma::mat regularized_inverse(const arma::mat& S) {
  const arma::mat Ss = 0.5 * (S + S.t());
  arma::mat out;
  if (arma::inv_sympd(out, Ss)) return out;

  const arma::uword n = Ss.n_rows;
  const double mean_diagonal = arma::trace(Ss) / static_cast<double>(n);
  // NaN and negative means fall back to 1, as does an empty matrix.
  double ridge = (mean_diagonal > 1.0 ? mean_diagonal : 1.0) * 1e-12;
  const arma::mat I = arma::eye(n, n);
  for (int attempt = 0; attempt < 12; ++attempt) {
    if (arma::inv_sympd(out, Ss + ridge * I)) return out;
    ridge *= 10.0;
  }
  return arma::pinv(Ss);
}
