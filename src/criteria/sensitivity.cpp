/*
 * Reduces a design to a kernel matrix and a scale, then gets every candidate's sensitivity from
 * one pass of quadratic forms over the candidates. The allocating version delegates to the one
 * that writes into the caller's memory.
 */
#include "criteria/sensitivity.h"

#include <cmath>

#include "common/output_pages.h"
#include "common/quadratic_forms.h"
#include "criteria/matrix_power.h"
#include "criteria/regularized_inverse.h"

SensitivityKernel sensitivity_kernel(int p, const arma::mat& S, const arma::mat& wb) {
  const arma::mat Minv = regularized_inverse(S);
  const arma::mat B = wb * Minv;
  const double h = static_cast<double>(wb.n_rows);
  if (p == 1) return {B.t() * B, 1.0 / h};
  const arma::mat V = B * wb.t();
  if (p == 0) return {B.t() * regularized_inverse(V) * B, 1.0};
  // Widened so that order - 1 cannot overflow for the most negative int.
  const long long order = p;
  const double inv_p = 1.0 / static_cast<double>(p);
  // For p = 2, h = 2 and V = diag(1, 3) this is sqrt(1/2) * 10^(-1/2), about 0.224.
  const double s = std::pow(1.0 / h, inv_p) * std::pow(arma::trace(matrix_power(V, order)), inv_p - 1.0);
  return {B.t() * matrix_power(V, order - 1) * B, s};
}

void sensitivity_vector_into(int p, const arma::mat& info, const arma::mat& infor0, const arma::mat& wb,
                             const arma::mat& candidates, int matrix_mode, double* d) {
  const arma::mat S = info + infor0;
  const SensitivityKernel kernel = sensitivity_kernel(p, S, wb);
  // trace(info * A) without forming the product.
  const double t = arma::accu(info % kernel.A.t());
  // d_j = (form_j - t) * s, applied by the pass while each block is in cache.
  candidate_quadratic_forms_into(kernel.A, candidates, matrix_mode != 0, d, t, kernel.s);
}

arma::vec sensitivity_vector(int p, const arma::mat& info, const arma::mat& infor0, const arma::mat& wb,
                             const arma::mat& candidates, int matrix_mode) {
  arma::vec d(candidates.n_cols, arma::fill::none);
  prepare_output_pages(d.memptr(), d.n_elem * sizeof(double));
  sensitivity_vector_into(p, info, infor0, wb, candidates, matrix_mode, d.memptr());
  return d;
}
