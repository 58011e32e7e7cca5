#include "single/certified_problem.h"

#include <stdexcept>

#include "common/point_information.h"
#include "single/criterion.h"
#include "single/regularized_inverse.h"

namespace certified {

void fail_non_finite() { throw std::invalid_argument("the candidates hold non-finite values"); }

Problem make_problem(int p, const arma::mat& wb, bool matrix_mode, const arma::mat& candidates,
                     const arma::mat& infor0) {
  const arma::uword m = matrix_mode
                            ? static_cast<arma::uword>(std::lround(std::sqrt(static_cast<double>(candidates.n_rows))))
                            : candidates.n_rows;
  const arma::uword h = wb.n_rows, N = candidates.n_cols;
  const bool square_wb = h == m && arma::rcond(wb) > 1e-12;
  const bool closed_form = p == 0 && !matrix_mode && square_wb;
  const bool deletion = closed_form && !arma::any(arma::vectorise(infor0) != 0.0);
  const bool linear = p == -1 && square_wb;
  return Problem{p, wb, matrix_mode, candidates, infor0, m, h, N, closed_form, deletion, linear,
                 linear ? arma::mat(arma::inv(wb.t() * wb)) : arma::mat()};
}

SensitivityKernel kernel_of(const Problem& pr, const arma::mat& S) {
  if (!pr.linear) return sensitivity_kernel(pr.p, S, pr.wb);
  const double T = arma::accu(S % pr.K);
  return {pr.K, static_cast<double>(pr.h) / (T * T)};
}

double criterion_of_information(const Problem& pr, const arma::mat& S) {
  if (pr.linear) return static_cast<double>(pr.h) / arma::accu(S % pr.K);
  const arma::mat Minv = regularized_inverse(S);
  const arma::mat V = pr.wb * Minv * pr.wb.t();
  return criterion_of_covariance(pr.p, V, static_cast<double>(pr.h));
}

void check_column(const Problem& pr, arma::uword c) {
  const double* f = pr.X.colptr(c);
  for (arma::uword r = 0; r < pr.X.n_rows; ++r)
    if (!finite_number(f[r])) fail_non_finite();
}

void add_point(arma::mat& M, double weight, const Problem& pr, arma::uword c) {
  accumulate_point_information(M, weight, pr.X, pr.matrix_mode, c);
}

arma::mat point_matrix(const Problem& pr, arma::uword c) {
  arma::mat F(pr.m, pr.m, arma::fill::zeros);
  add_point(F, 1.0, pr, c);
  return F;
}

}  // namespace certified
