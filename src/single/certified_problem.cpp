/*
 * Derives from the shared problem which update rules apply and supplies kernel, criterion value
 * and point information accordingly. make_certified_problem must come first, since the other
 * functions follow its flags; with linear set, they work from K and never invert S.
 */
#include "single/certified_problem.h"

#include <stdexcept>

#include "criteria/point_information.h"
#include "criteria/criterion.h"
#include "criteria/regularized_inverse.h"

namespace certified {

void fail_non_finite() { throw std::invalid_argument("the candidates hold non-finite values"); }

CertifiedProblem make_certified_problem(int p, const arma::mat& wb, bool matrix_mode, const arma::mat& candidates,
                                        const arma::mat& infor0) {
  CertifiedProblem pr;
  // Assigns only the inherited part; the solver's own fields are set below. The candidates are
  // read in place and must outlive the problem.
  static_cast<::Problem&>(pr) = ::make_problem(p, wb, matrix_mode ? 1 : 0, candidates, infor0);
  pr.N = candidates.n_cols;
  // The size test comes first because rcond needs a square matrix.
  const bool square_wb = static_cast<arma::uword>(pr.h) == static_cast<arma::uword>(pr.m) && arma::rcond(wb) > 1e-12;
  pr.closed_form = p == 0 && !matrix_mode && square_wb;
  // An infor0 of zeros counts as no base information.
  pr.deletion = pr.closed_form && !arma::any(arma::vectorise(infor0) != 0.0);
  pr.linear = p == -1 && square_wb;
  if (pr.linear) pr.K = arma::inv(wb.t() * wb);
  return pr;
}

SensitivityKernel kernel_of(const CertifiedProblem& pr, const arma::mat& S) {
  if (!pr.linear) return sensitivity_kernel(pr.p, S, *pr.wb);
  // K is symmetric, so this sum is tr(S K). With h = 2 and T = 4, s is 2 / 16 = 0.125 and the
  // criterion value 0.5.
  const double T = arma::accu(S % pr.K);
  return {pr.K, static_cast<double>(pr.h) / (T * T)};
}

double criterion_of_information(const CertifiedProblem& pr, const arma::mat& S) {
  if (pr.linear) return static_cast<double>(pr.h) / arma::accu(S % pr.K);
  const arma::mat Minv = regularized_inverse(S);
  const arma::mat V = *pr.wb * Minv * pr.wb->t();
  return criterion_of_covariance(pr.p, V, static_cast<double>(pr.h));
}

void check_column(const CertifiedProblem& pr, arma::uword c) {
  const double* f = pr.candidates->colptr(c);
  for (arma::uword r = 0; r < pr.candidates->n_rows; ++r)
    if (!finite_number(f[r])) fail_non_finite();
}

void add_point(arma::mat& M, double weight, const CertifiedProblem& pr, arma::uword c) {
  accumulate_point_information(M, weight, *pr.candidates, pr.matrix_mode != 0, c);
}

arma::mat point_matrix(const CertifiedProblem& pr, arma::uword c) {
  // Must start at zero, since add_point accumulates.
  arma::mat F(pr.m, pr.m, arma::fill::zeros);
  add_point(F, 1.0, pr, c);
  return F;
}

}  // namespace certified
