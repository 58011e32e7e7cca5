/*
 * Computes the loss of a weighted design: its information is added to the base, the sum is
 * inverted and mapped through wb to a covariance V, and V is reduced to one number. The base's
 * size is checked first, so a misfit fails before any m x m matrix is formed.
 */
#include "criteria/criterion.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/linalg_errors.h"
#include "criteria/design_information.h"
#include "criteria/matrix_power.h"
#include "criteria/regularized_inverse.h"

double log_determinant(const arma::mat& V) {
  double value = 0.0, sign = 0.0;
  if (!arma::log_det(value, sign, V)) {
    // A failed factorisation of non-finite input yields NaN; only finite input throws.
    if (!V.is_finite()) return std::numeric_limits<double>::quiet_NaN();
    throw std::runtime_error("det(): failed to find determinant");
  }
  if (std::isnan(value)) return value;
  if (value == -std::numeric_limits<double>::infinity()) return value;  // ln(0)
  if (sign < 0) return std::numeric_limits<double>::quiet_NaN();        // ln of a negative number
  return value;
}

double criterion_of_covariance(int p, const arma::mat& V, double h) {
  if (p == 0) return log_determinant(V) / h;
  const arma::mat P = matrix_power(V, p);
  // With V = diag(1, 3) and h = 2, p = 1 gives 4 / 2 = 2 and p = -1 gives (4/3 / 2)^-1 = 1.5.
  return std::pow(arma::trace(P) / h, 1.0 / static_cast<double>(p));
}

double criterion_value(int p, const std::vector<int>& idx, const arma::vec& w, int matrix_mode,
                       const arma::mat& candidates, int m, const arma::mat& wb, const arma::mat& infor0) {
  if (!base_information_fits(infor0, m)) {
    // A bad index or a short w is reported ahead of the size mismatch, as it would be if M were
    // formed.
    check_support(idx, w, candidates.n_cols);
    fail_size_mismatch("addition", infor0.n_rows, infor0.n_cols, m, m);  // as infor0 + M would
  }
  const arma::mat M = information_matrix(idx, w, matrix_mode, candidates, m);
  const arma::mat S = infor0 + M;
  const arma::mat Minv = regularized_inverse(S);
  const arma::mat B = wb * Minv;
  const arma::mat V = B * wb.t();
  return criterion_of_covariance(p, V, static_cast<double>(wb.n_rows));
}
